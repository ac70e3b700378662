#pragma once
// The early-upload request: a set-point command asks for an upload soon after it, and the
// session thread serves it (SC_SET_FG is the exported form).
namespace fsulink::records {

void request_early_upload();

}  // namespace fsulink::records
