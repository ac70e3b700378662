#pragma once
// Certificates made at test time with the openssl tool: a CA of the test's own and server
// certificates it signs, in a temporary directory removed with the object.
#include <string>

namespace fsulink::testing {

struct ServerCertificate {
  std::string cert_file;
  std::string key_file;
};

class TestCa {
 public:
  // name tells the CA's files apart when a test makes more than one.
  explicit TestCa(const std::string& name);
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  const std::string& cert_file() const { return cert_file_; }
  // A certificate for the server names given as subjectAltName entries, e.g.
  // "DNS:localhost" or "IP:127.0.0.1", signed by this CA. Throws when openssl fails.
  ServerCertificate issue(const std::string& name, const std::string& alt_names) const;

 private:
  std::string dir_;
  std::string cert_file_;
  std::string key_file_;
};

}  // namespace fsulink::testing
