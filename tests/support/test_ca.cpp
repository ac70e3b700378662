/*
 * Runs the openssl command-line tool to make a throwaway CA and server certificates signed by it,
 * all as files in one temporary directory. The constructor makes the self-signed CA pair, and
 * issue() then signs with it, adding a key, a request, an extension file and a certificate for the
 * given name. The destructor deletes the directory, so the paths issue() returns are good only
 * while the TestCa lives.
 */
#include "support/test_ca.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/process.h"

namespace fsulink::testing {

namespace {

// Two days: the certificates live as long as a test run.
constexpr const char kDays[] = "2";

// args must not be empty: its first element, the openssl subcommand, names the failure.
void openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  if (platform::run_program(argv) != 0)
    throw std::runtime_error("openssl " + args.front() + " failed");
}

}  // namespace

TestCa::TestCa(const std::string& name) {
  char tmpl[] = "/tmp/fsulink-ca-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  cert_file_ = dir_ + "/" + name + "-ca.crt";
  key_file_ = dir_ + "/" + name + "-ca.key";
  openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
           "-keyout", key_file_, "-out", cert_file_, "-days", kDays, "-subj",
           "/CN=" + name + " test CA"});
}

TestCa::~TestCa() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

ServerCertificate TestCa::issue(const std::string& name, const std::string& alt_names) const {
  ServerCertificate out{dir_ + "/" + name + ".crt", dir_ + "/" + name + ".key"};
  const std::string request = dir_ + "/" + name + ".csr";
  const std::string extensions = dir_ + "/" + name + ".ext";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(extensions) << "subjectAltName=" << alt_names << "\n";
  openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
           out.key_file, "-out", request, "-subj", "/CN=" + name});
  // The alternative names enter here through -extfile; the request carries only the subject.
  openssl({"x509", "-req", "-in", request, "-CA", cert_file_, "-CAkey", key_file_,
           "-CAcreateserial", "-out", out.cert_file, "-days", kDays, "-extfile", extensions});
  return out;
}

}  // namespace fsulink::testing
