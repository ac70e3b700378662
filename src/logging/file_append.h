#pragma once
// Appends a text to a file, creating it (mode 0700, as the plug-in creates its files)
// when missing: the heartbeat file, and the host's own files through
// mqtt_Write_File_DATA and WriteInfoToFile.

namespace fsulink::logging {

// 1 when written, -1 when the file cannot be opened (or path or text is null), -2 when
// its end cannot be sought.
int append_to_file(const char* path, const char* text);

}  // namespace fsulink::logging
