/*
 * Builds the web engine's context and answers requests of the custom scheme from a handler that
 * the caller supplies. Each request is reduced to a path, passed to the handler, and its response
 * is turned into a stream, a status and headers for the engine. With automation on, a starting
 * session is given a callback that asks the caller for the view to drive. The handler and that
 * callback live on the heap, and the context's registrations free them.
 */
#include "platform/web_context.h"

#include "platform/gobject_ptr.h"

namespace talvora::platform {

namespace {

// The engine's callbacks carry one untyped pointer, so the handler is wrapped in an object that it
// can point to.
struct SchemeState {
  SchemeHandler handler;
};

using ViewSource = std::function<WebKitWebView*()>;

void finish_request(WebKitURISchemeRequest* request, const PageResponse& response) {
  // The body is copied into the stream: the request may outlive this call.
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference to the bytes, so this one can go.
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> reply(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status),
                                        nullptr);
  webkit_uri_scheme_response_set_content_type(reply.get(), response.mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Also as a header: the page's fetch() sees only the headers, not the response's own type.
  soup_message_headers_append(headers, "Content-Type", response.mime.c_str());
  // Appending keeps repeated names: two entries with the same name both reach the page.
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<SchemeState*>(data);
  // Only the one host exists; any other authority of the scheme is as unknown as a bad path.
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  // The host must be compared before the unref, as its text belongs to `parsed`. An address that
  // does not parse counts as not local.
  bool local = parsed != nullptr && g_strcmp0(g_uri_get_host(parsed), "localhost") == 0;
  if (parsed != nullptr) g_uri_unref(parsed);
  const char* path = webkit_uri_scheme_request_get_path(request);
  PageResponse response = state->handler(local && path != nullptr ? path : "");
  finish_request(request, response);
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return (*static_cast<ViewSource*>(data))();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Talvora");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // `data` is borrowed here: the "automation-started" connection on the context owns it and frees
  // it.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

}  // namespace

std::string scheme_origin(std::string_view scheme) {
  // The host must match the one that on_scheme_request accepts, or the pages would not load.
  return std::string(scheme) + "://localhost";
}

WebKitWebContext* create_web_context(const WebContextSettings& settings, SchemeHandler handler) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", settings.data_dir.c_str(), "base-cache-directory",
      settings.cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(data);

  // Owned by the registration below, whose last argument deletes it.
  auto* state = new SchemeState{std::move(handler)};
  webkit_web_context_register_uri_scheme(
      context, settings.scheme.c_str(), on_scheme_request, state,
      [](gpointer data) { delete static_cast<SchemeState*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, settings.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, settings.scheme.c_str());

  // The page downloads nothing; a link's "Download" in the context menu would otherwise fetch
  // from the network behind the page's policy.
  g_signal_connect(context, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     webkit_download_cancel(download);
                   }),
                   nullptr);

  if (settings.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    // A copy, because sessions start after this function has returned and `settings` may be gone
    // by then.
    auto* source = new ViewSource(settings.automation_view);
    g_signal_connect_data(
        context, "automation-started", G_CALLBACK(on_automation_started), source,
        [](gpointer data, GClosure*) { delete static_cast<ViewSource*>(data); },
        GConnectFlags{});
  }
  return context;
}

}  // namespace talvora::platform
