// Bodies of the host's settings, database, blog-information, service and capability
// actions (GET_WEBSITE, GET_DB_PROPERTIES, LOAD_PUBLIC_INFO, BLOG_RUN_TIME, SERVICE,
// CAPABILITY_INVOKE). Maps are raw JSON objects; the ones that start empty are
// written as {} and a null one is left out.
#pragma once

#include <optional>
#include <string>

#include "protocol/json/json_record.h"

namespace nivra {

// Body of GET_WEBSITE: the comma-separated setting keys.
struct WebsiteKeyRequest {
  std::optional<std::string> key;

  static WebsiteKeyRequest of(std::string keys) { return WebsiteKeyRequest{std::move(keys)}; }
};
NIVRA_RECORD(WebsiteKeyRequest, key)

// Answer of GET_DB_PROPERTIES: the path of the blog's database properties file.
struct DbPropertiesResponse {
  std::optional<std::string> dbProperties;
};
NIVRA_RECORD(DbPropertiesResponse, dbProperties)

// Answer of LOAD_PUBLIC_INFO.
struct PublicInfo {
  std::optional<std::string> title;
  std::optional<std::string> secondTitle;
  std::optional<std::string> homeUrl;
  std::optional<std::string> apiHomeUrl;
  std::optional<std::string> apiAdminUrl;
  std::optional<std::string> adminColorPrimary;
  std::optional<bool> darkMode;
};
NIVRA_RECORD(PublicInfo, title, secondTitle, homeUrl, apiHomeUrl, apiAdminUrl, adminColorPrimary,
             darkMode)

// Answer of BLOG_RUN_TIME: the blog's version and its directory on this machine.
struct BlogRunTime {
  std::optional<std::string> version;
  std::optional<std::string> path;
};
NIVRA_RECORD(BlogRunTime, version, path)

// Body of the host's SERVICE request: the service's name.
struct ServiceRequest {
  std::optional<std::string> name;
};
NIVRA_RECORD(ServiceRequest, name)

// Body of the host's CAPABILITY_INVOKE request.
struct CapabilityInvokeRequest {
  std::optional<std::string> pluginId;
  std::optional<std::string> capabilityKey;
  std::optional<std::string> source;
  std::optional<std::string> requestId;
  std::optional<std::string> traceId;
  json::Json payload = json::Json::object();
};
NIVRA_RECORD(CapabilityInvokeRequest, pluginId, capabilityKey, source, requestId, traceId, payload)

// Answer to CAPABILITY_INVOKE. A fresh one is {"success":false,"data":{}}.
struct CapabilityInvokeResult {
  bool success = false;
  std::optional<std::string> errorMessage;
  json::Json data = json::Json::object();
};
NIVRA_RECORD(CapabilityInvokeResult, success, errorMessage, data)

}  // namespace nivra
