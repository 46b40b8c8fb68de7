// The Windows plug-in carries the header members of the host's SDK classes
// itself and exports them: the special members and virtual tables of the
// interface classes, the string forms of Value::operator[], the byte-list and
// string conversions of Value, the derived comparisons of Value, Alarm, Event
// and Message, and the destructors of the two value containers.
// VEXO_SDK_EXPORTS turns the markers of these members into exports in this
// unit only (VexoSrvExtExport.h).

#define VEXO_SDK_EXPORTS
#include "VexoSrvExtApi.h"

// Class templates are compiled only where they are instantiated.
template class VexoSrv::Map<VexoSrv::Value>;
template class VexoSrv::Vector<VexoSrv::Value>;
