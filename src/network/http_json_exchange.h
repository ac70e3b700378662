#pragma once
// One HTTP JSON exchange over a connected TCP socket: the POST goes out whole, and the
// JSON that follows the answer's header block comes back.
#include <optional>
#include <string>

namespace fsulink::network {

// Results of post_json, as API_JSON_POST has them.
inline constexpr int kPostSent = 0;
inline constexpr int kPostNoConnection = 1;
inline constexpr int kPostNoRequestText = 2;
inline constexpr int kPostSendFailed = 3;

// Run-log tag of the receive step (and of the registration built on it).
inline constexpr char kExchangeTag[] = "API_JSON_POST";

// Sends the whole request; a peer that takes nothing for the send wait fails it.
int post_json(int fd, const char* body, const char* host, int port, const char* path);

// Reads the answer within the wait (in the poll steps of 10 ms the log entry names) and
// returns its JSON text, or nullopt. Closes *fd and sets it to -1 in every case.
std::optional<std::string> receive_json(int* fd, int wait_ms);

// Wipes a text that may hold a secret before it is released.
void wipe(std::string& text);

}  // namespace fsulink::network
