#pragma once
// The host's remaining listener interfaces and the asynchronous response
// interfaces. The extension implements none of them; they are declared so
// that a plug-in carries their special members and virtual tables like the
// host expects of every extension. Included by VexoSrvExtApi.h.
//
// The slot order of each class is part of the binary interface with the host:
// type() and the destructor first, then the handlers in the order below.

namespace VexoSrv {

class IAsyncRequest;

// Answers a request that an asynchronous request listener took over.
class VEXO_SDK_EXPORT IAsyncRequestResponse {
public:
    VEXO_INTERFACE_MEMBERS(IAsyncRequestResponse, IAsyncRequestResponse)
    VEXO_INTERFACE_MOVE_MEMBERS(IAsyncRequestResponse, IAsyncRequestResponse)

    virtual void on_response(CommandGroup* group) = 0;
    virtual void on_error(ErrorValue error) = 0;
};

// Answers a localisation that an asynchronous event-localisation listener took over.
class VEXO_SDK_EXPORT IAsyncEventLocalizationResponse {
public:
    VEXO_INTERFACE_MEMBERS(IAsyncEventLocalizationResponse, IAsyncEventLocalizationResponse)
    VEXO_INTERFACE_MOVE_MEMBERS(IAsyncEventLocalizationResponse, IAsyncEventLocalizationResponse)

    virtual void on_localized(ErrorValue result, const Value& texts) = 0;
};

// Answers an HTTP request that an asynchronous HTTP listener took over.
class VEXO_SDK_EXPORT IAsyncHttpResponse {
public:
    VEXO_INTERFACE_MEMBERS(IAsyncHttpResponse, IAsyncHttpResponse)
    VEXO_INTERFACE_MOVE_MEMBERS(IAsyncHttpResponse, IAsyncHttpResponse)

    virtual void on_http_response(ErrorValue result, const Value& response) = 0;
};

// One pending asynchronous request as the host hands it over.
class VEXO_SDK_EXPORT IAsyncRequest {
public:
    IAsyncRequest& operator=(const IAsyncRequest&) { return *this; }
    IAsyncRequest& operator=(IAsyncRequest&&) noexcept { return *this; }

    virtual CommandGroup* group() = 0;
    virtual IAsyncRequestResponse* response() = 0;

protected:
    IAsyncRequest() = default;
    IAsyncRequest(const IAsyncRequest&) = default;
    ~IAsyncRequest() = default;
};

// Declares one listener interface: its special members, its exported
// destructor and the host's type().
#define VEXO_LISTENER_MEMBERS(Class)                  \
    VEXO_INTERFACE_MEMBERS(Class, IVexoSrvListener)   \
    VEXO_SDK_EXPORT ~Class() override {}              \
    ListenerType type() const override;

class VEXO_SRV_EXT_API IVexoSrvSessionListener : public IVexoSrvListener {
public:
    VEXO_LISTENER_MEMBERS(IVexoSrvSessionListener)

    virtual void on_session_created(Context context, const Session& session) = 0;
    virtual void on_session_closed(Context context, const Session& session) = 0;
    virtual void on_login(Context context, const Session& session) = 0;
    virtual void on_logout(Context context, const Session& session) = 0;
    virtual void on_session_changed(Context context, const Session& session) = 0;
    virtual void on_session_timeout(Context context, const Session& session) = 0;
};

class VEXO_SRV_EXT_API IVexoSrvEventListener : public IVexoSrvListener {
public:
    VEXO_LISTENER_MEMBERS(IVexoSrvEventListener)
    VEXO_INTERFACE_MOVE_MEMBERS(IVexoSrvEventListener, IVexoSrvListener)

    virtual ErrorValue on_event(Context context, const Event& event) = 0;
    virtual ErrorValue on_events(Context context, const Vector<Event>& events) = 0;
    virtual ErrorValue on_event_changed(Context context, const Event& event) = 0;
    virtual ErrorValue on_event_removed(Context context, const Event& event) = 0;
};

class VEXO_SRV_EXT_API IVexoSrvAlarmProviderListener : public IVexoSrvListener {
public:
    VEXO_LISTENER_MEMBERS(IVexoSrvAlarmProviderListener)
    VEXO_INTERFACE_MOVE_MEMBERS(IVexoSrvAlarmProviderListener, IVexoSrvListener)

    virtual ErrorValue on_confirm(Context context, const Alarm& alarm) = 0;
    virtual ErrorValue on_get_alarms(Context context, Value& alarms) = 0;
};

class VEXO_SRV_EXT_API IVexoSrvExportListener : public IVexoSrvListener {
public:
    VEXO_LISTENER_MEMBERS(IVexoSrvExportListener)

    virtual ResultPair on_export(Context context, const char* path, Value& value) = 0;
    virtual ResultPair on_import(Context context, const char* path, const Value& value) = 0;
};

class VEXO_SRV_EXT_API IVexoSrvAsyncRequestListener : public IVexoSrvListener {
public:
    VEXO_LISTENER_MEMBERS(IVexoSrvAsyncRequestListener)

    virtual void on_request(Context context, IAsyncRequest* request) = 0;
    virtual void on_cancel(Context context, IAsyncRequest* request) = 0;
};

class VEXO_SRV_EXT_API IVexoSrvSubscriptionListener : public IVexoSrvListener {
public:
    VEXO_LISTENER_MEMBERS(IVexoSrvSubscriptionListener)

    virtual ErrorValue on_subscribe(Context context, const char* symbol) = 0;
    virtual ErrorValue on_unsubscribe(Context context, const char* symbol) = 0;
};

class VEXO_SRV_EXT_API IVexoSrvAuthListener : public IVexoSrvListener {
public:
    VEXO_LISTENER_MEMBERS(IVexoSrvAuthListener)

    virtual ErrorValue on_authenticate(Context context, const Value& credentials, Session& session) = 0;
    virtual ErrorValue on_logout(Context context, const Session& session) = 0;
};

class VEXO_SRV_EXT_API IVexoSrvEventLocalizationListener : public IVexoSrvListener {
public:
    VEXO_LISTENER_MEMBERS(IVexoSrvEventLocalizationListener)
    VEXO_INTERFACE_MOVE_MEMBERS(IVexoSrvEventLocalizationListener, IVexoSrvListener)

    virtual ErrorValue on_localize(Context context, const Value& events, Value& texts) = 0;
};

class VEXO_SRV_EXT_API IVexoSrvHttpListener : public IVexoSrvListener {
public:
    VEXO_LISTENER_MEMBERS(IVexoSrvHttpListener)

    virtual ErrorValue on_http_request(Context context, const Value& request, Value& response) = 0;
};

class VEXO_SRV_EXT_API IVexoSrvAsyncEventLocalizationListener : public IVexoSrvListener {
public:
    VEXO_LISTENER_MEMBERS(IVexoSrvAsyncEventLocalizationListener)

    virtual void on_localize(Context context, const Value& events,
                             IAsyncEventLocalizationResponse* response) = 0;
};

class VEXO_SRV_EXT_API IVexoSrvAsyncHttpListener : public IVexoSrvListener {
public:
    VEXO_LISTENER_MEMBERS(IVexoSrvAsyncHttpListener)

    virtual void on_http_request(Context context, const Value& request, IAsyncHttpResponse* response) = 0;
};

#undef VEXO_LISTENER_MEMBERS

}  // namespace VexoSrv
