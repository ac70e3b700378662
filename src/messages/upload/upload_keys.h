#pragma once
// The member names of the data-point upload's snapshot, spelled once for every builder
// and measure of it: { "fsuid", "Time", "devlist": [ { "dev", "idlist": [ { "id",
// "Value" } ] } ] }.
namespace fsulink::messages::upload_keys {

inline constexpr char kFsuid[] = "fsuid";
inline constexpr char kTime[] = "Time";
inline constexpr char kDevlist[] = "devlist";
inline constexpr char kDev[] = "dev";
inline constexpr char kIdlist[] = "idlist";
inline constexpr char kId[] = "id";
inline constexpr char kValue[] = "Value";

}  // namespace fsulink::messages::upload_keys
