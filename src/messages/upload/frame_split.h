#pragma once
// The data-point frames of one snapshot. The frame's length field has 16 bits, so a
// snapshot whose wrapper would reach 65,536 bytes goes out as several frames, each a
// complete snapshot ("fsuid", "Time", "devlist") of whole devices in registry order.
// Only a device too large for a frame of its own is split by its signals: its pieces
// keep "dev" and carry consecutive runs of its "idlist". A single signal too large for
// any frame is left out with a run-log entry; no frame ever carries a wrong length.
#include <string>
#include <vector>

#include "messages/log_entries.h"
#include "messages/upload/snapshot_builder.h"

namespace fsulink::messages {

// The content length that a frame's "devlist" array may take.
size_t devlist_budget(const std::string& fsuid, const std::string& time);

// The frames of a snapshot, for the budget devlist_budget gives for its "fsuid" and "Time".
std::vector<std::string> data_point_frames(const Snapshot& snapshot, LogEntries& log,
                                           size_t budget);
std::vector<std::string> data_point_frames(const Snapshot& snapshot, LogEntries& log);

}  // namespace fsulink::messages
