// Real pieces for the updater's tests: minisign key pairs and signatures made by Debian's
// `minisign` tool, and an HTTPS server on 127.0.0.1 with a self-signed certificate made by
// openssl, both at test time in temporary folders.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace talvora::testing {

// Runs a shell command line built from paths of the test's own temporary folders.
inline bool run_quietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

inline std::string base64(const std::string& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) text += kDigits[(n >> shift) & 63];
  }
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    text += kDigits[(n >> 18) & 63];
    text += kDigits[(n >> 12) & 63];
    text += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

// A minisign key pair without a password.
class MinisignSigner {
 public:
  MinisignSigner() {
    ok_ = run_quietly("minisign -G -W -p " + quoted(dir_.path() / "key.pub") + " -s " +
                      quoted(dir_.path() / "key.sec"));
  }
  bool ok() const { return ok_; }

  // The public-key file's text, and its Base64 as the configuration holds it.
  std::string public_key_file() const { return read_file(dir_.path() / "key.pub"); }
  std::string public_key_base64() const { return base64(public_key_file()); }

  // The .minisig text of `data`: prehashed ("ED") by default, legacy ("Ed") on request.
  std::string sign(const std::string& data, bool legacy = false,
                   const std::string& trusted_comment = "timestamp:1 file:talvora") const {
    auto file = dir_.write("signed", data);
    auto signature = dir_.path() / "signed.minisig";
    std::filesystem::remove(signature);
    bool signed_ok = run_quietly("minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                                 quoted(dir_.path() / "key.sec") + " -m " + quoted(file) + " -x " +
                                 quoted(signature) + " -t '" + trusted_comment + "'");
    EXPECT_TRUE(signed_ok) << "minisign could not sign";
    return read_file(signature);
  }

 private:
  TempDir dir_;
  bool ok_ = false;
};

// python3's http.server behind TLS with a certificate for 127.0.0.1
// (tests/updater/https_server.py).
class HttpsServer {
 public:
  HttpsServer() {
    auto cert = dir_.path() / "cert.pem";
    auto key = dir_.path() / "key.pem";
    std::filesystem::create_directory(root());
    if (!run_quietly("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
                     "-nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
                     "-keyout " +
                     quoted(key) + " -out " + quoted(cert))) {
      return;
    }
    const char* source = std::getenv("TALVORA_SOURCE_DIR");
    std::string script = std::string(source ? source : ".") + "/tests/updater/https_server.py";
    auto port_file = dir_.path() / "port";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execlp("python3", "python3", script.c_str(), cert.c_str(), key.c_str(), root().c_str(),
               port_file.c_str(), "120", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 200 && port_.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (std::filesystem::exists(port_file)) port_ = read_file(port_file);
    }
  }
  ~HttpsServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  bool ok() const { return !port_.empty(); }
  std::string ca_file() const { return (dir_.path() / "cert.pem").string(); }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + port_ + path; }
  std::string port() const { return port_; }
  // Files served under /files/ and /unsized/.
  std::filesystem::path root() const { return dir_.path() / "root"; }
  void serve(const std::string& name, const std::string& content) const {
    dir_.write(std::filesystem::path("root") / name, content);
  }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string port_;
};

}  // namespace talvora::testing
