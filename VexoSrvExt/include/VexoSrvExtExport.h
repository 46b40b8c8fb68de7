#pragma once
// Export and import markers of the Windows build; empty elsewhere, where the
// host library's symbols are visible by default and the plug-in's version
// script keeps everything but ext_interface local.
//
// VEXO_SRV_EXT_API marks what the host library (VexoSrvExt.dll) defines: it
// exports when the library itself is compiled (VEXO_SRV_EXT_BUILD) and
// imports everywhere else.
//
// VEXO_SDK_EXPORT marks the header members that a Windows plug-in compiles
// itself and exports (the special members of the interface classes, the
// derived comparisons, the string forms of Value::operator[], ...). It exports
// only in the plug-in's translation unit that defines VEXO_SDK_EXPORTS;
// every other unit compiles the same members as ordinary inline code.

#if defined(_WIN32)
#  if defined(VEXO_SRV_EXT_BUILD)
#    define VEXO_SRV_EXT_API __declspec(dllexport)
#  else
#    define VEXO_SRV_EXT_API __declspec(dllimport)
#  endif
#  if defined(VEXO_SDK_EXPORTS)
#    define VEXO_SDK_EXPORT __declspec(dllexport)
#  else
#    define VEXO_SDK_EXPORT
#  endif
#else
#  define VEXO_SRV_EXT_API
#  define VEXO_SDK_EXPORT
#endif
