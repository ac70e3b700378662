#pragma once
// The topics the console listens on and sends to.

namespace cloud_console {

constexpr const char kUploadTopic[] = "$dp";
constexpr const char kAckTopics[] = "$crsp/#";
constexpr const char kAckPrefix[] = "$crsp/";
constexpr const char kCommandPrefix[] = "$creq/";
constexpr const char kSubscribedUuid[] = "cmduuid";
constexpr const char kCtiotUplinks[] = "ctiot/upload/#";
constexpr const char kCtiotPrefix[] = "ctiot/upload/";
// The property requests mirror the unit's reply topics ("ctiot/upload/<business>/
// <product>/<device>/..."), with the business and product segments empty as the unit
// leaves them.
constexpr const char kPropertyRequestTopic[] = "ctiot/download///%s/property/%s";

}  // namespace cloud_console
