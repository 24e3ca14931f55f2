// URL reading: how parse_URL takes texts apart, file loads, and the http and ftp handlers
// against servers on 127.0.0.1 that answer well, badly, endlessly or not at all.
#include "url_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ftp_responder.h"
#include "ftp_url.h"
#include "loopback_server.h"

using namespace brindle;

namespace {

unique_URL parse(const char* text) { return unique_URL(parse_URL(text)); }

TEST(ParseUrl, TakesApartBracketedIpv6HostPortAndEscapesBlanks) {
  unique_URL url = parse("http://[fe80::1]:8080/a b");
  ASSERT_TRUE(url);
  EXPECT_STREQ(url->scheme, "http");
  EXPECT_STREQ(url->host, "fe80::1");
  EXPECT_EQ(url->port, 8080);
  EXPECT_STREQ(url->path, "/a%20b");
  EXPECT_STREQ(url->user, "");
  EXPECT_STREQ(url->password, "");
}

TEST(ParseUrl, ReadsUserAndPasswordBeforeTheHost) {
  unique_URL url = parse("ftp://joe:se cret@files.example:2121/pub/RTI.rid");
  ASSERT_TRUE(url);
  EXPECT_STREQ(url->user, "joe");
  EXPECT_STREQ(url->password, "se cret");
  EXPECT_STREQ(url->host, "files.example");
  EXPECT_EQ(url->port, 2121);
  EXPECT_STREQ(url->path, "/pub/RTI.rid");

  url = parse("http://joe@host");
  ASSERT_TRUE(url);
  EXPECT_STREQ(url->user, "joe");
  EXPECT_STREQ(url->host, "host");
  EXPECT_EQ(url->port, 0);
  EXPECT_STREQ(url->path, "/");
}

TEST(ParseUrl, TextWithoutHostIsAPath) {
  for (const char* text : {"RTI.rid", "dir/RTI.rid", "host:80/x"}) {
    unique_URL url = parse(text);
    ASSERT_TRUE(url) << text;
    EXPECT_STREQ(url->scheme, "") << text;
    EXPECT_STREQ(url->host, "") << text;
    EXPECT_STREQ(url->path, text);
  }
  unique_URL url = parse("file:///tmp/RTI.rid");
  ASSERT_TRUE(url);
  EXPECT_STREQ(url->scheme, "file");
  EXPECT_STREQ(url->host, "");
  EXPECT_STREQ(url->path, "/tmp/RTI.rid");
  url = parse("http://./a b");
  ASSERT_TRUE(url);
  EXPECT_STREQ(url->path, "./a%20b");
}

TEST(ParseUrl, RefusesBadPortsAndLineBreaksThatWouldReachARequest) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(parse("http://host:65536/x"));
  EXPECT_FALSE(parse("http://host:99999999999999999999/x"));
  EXPECT_FALSE(parse("http://host:8o/x"));
  EXPECT_FALSE(parse("http://[::1/x"));
  EXPECT_FALSE(parse("http://ho\r\nst/x"));
  EXPECT_FALSE(parse("ftp://joe\r\nDELE x:pw@host/x"));
  EXPECT_FALSE(parse("ftp://host/x\r\nDELE y"));
  EXPECT_FALSE(parse(nullptr));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("I don't understand the URL http://host:65536/x\n"),
            std::string::npos);
  unique_URL url = parse("http://host:65535");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->port, 65535);
  EXPECT_STREQ(url->path, "/");
}

TEST(ParseUrl, CutsOverlongFieldsToTheirSize) {
  const std::string scheme(40, 's'), user(300, 'u'), password(300, 'p'), host(300, 'h'), path(5000, 'x');
  const std::string text = scheme + "://" + user + ":" + password + "@" + host + ":21/" + path;
  unique_URL url = parse(text.c_str());
  ASSERT_TRUE(url);
  EXPECT_EQ(std::string(url->scheme), scheme.substr(0, 16));
  EXPECT_EQ(std::string(url->user), user.substr(0, 256));
  EXPECT_EQ(std::string(url->password), password.substr(0, 256));
  EXPECT_EQ(std::string(url->host), host.substr(0, 256));
  EXPECT_EQ(url->port, 21);
  EXPECT_EQ(std::string(url->path), "/" + path);
}

TEST(ParseUrl, EscapesWhiteSpaceOnlyForHttpSchemes) {
  unique_URL url = parse("HTTPS://h/a\tb\nc");
  ASSERT_TRUE(url);
  EXPECT_STREQ(url->path, "/a%09b%0ac");
  url = parse("file://h/a b");
  ASSERT_TRUE(url);
  EXPECT_STREQ(url->path, "/a b");
}

TEST(FtpReplies, PasvPortComesFromTheLastTwoOfSixNumbers) {
  uint16_t port = 0;
  EXPECT_TRUE(ftp_pasv_port("227 Entering Passive Mode (10,0,0,1,4,1)", port));
  EXPECT_EQ(port, 1025);
  EXPECT_TRUE(ftp_pasv_port("227 =1, 2, 3, 4, 0, 21", port));
  EXPECT_EQ(port, 21);
  for (const char* bad : {"227", "227 ", "227 (1,2,3,4,5)", "227 (1,2,3,4,256,1)", "227 (1,2,3,4,0,0)",
                          "227 (1,2,3,4,5,6666666666666666666)", "227 (1;2,3,4,5,6)"})
    EXPECT_FALSE(ftp_pasv_port(bad, port)) << bad;
}

// Loads through a URL_reader with no proxy in the environment, and collects what it printed.
class UrlLoad : public testing::Test {
protected:
  void SetUp() override {
    clear_proxies();
    testing::internal::CaptureStderr();
  }
  void TearDown() override {
    testing::internal::GetCapturedStderr();
    clear_proxies();
  }
  static void clear_proxies() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy"}) ::unsetenv(name);
  }

  std::optional<std::string> load(const std::string& url) {
    URL_reader reader(limits);
    URL_data* data = reader.load_data(url.c_str());
    if (!data) return std::nullopt;
    std::string bytes(data->bytes.begin(), data->bytes.end());
    reader.free_data(data);
    return bytes;
  }

  // Everything printed since the test began.
  const std::string& messages() {
    printed_ += testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    return printed_;
  }
  bool printed(const std::string& text) { return messages().find(text) != std::string::npos; }

  URL_limits limits;

private:
  std::string printed_;
};

// Runs the test in a scratch folder of its own, for relative file names.
class FileLoad : public UrlLoad {
protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("url_reader_test." + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    std::filesystem::current_path(folder_);
    UrlLoad::SetUp();
  }
  void TearDown() override {
    UrlLoad::TearDown();
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(folder_);
  }
  static void write(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }

private:
  std::filesystem::path home_ = std::filesystem::current_path();
  std::filesystem::path folder_;
};

TEST_F(FileLoad, ReadsRelativeAndAbsoluteNames) {
  write("RTI.rid", std::string("(rti\0)", 6));
  const std::string absolute = (std::filesystem::current_path() / "RTI.rid").string();
  for (const std::string& url : {std::string("file:RTI.rid"), std::string("FILE:RTI.rid"), std::string("RTI.rid"),
                                 "file://" + absolute, "file:" + absolute, absolute})
    EXPECT_EQ(load(url), std::string("(rti\0)", 6)) << url;
}

TEST_F(FileLoad, MissingFileAndUnknownSchemeSayWhy) {
  EXPECT_FALSE(load("file:missing.rid"));
  EXPECT_FALSE(load("gopher://127.0.0.1/x"));
  EXPECT_FALSE(load("file:."));
  EXPECT_EQ(messages(),
            "Can't open missing.rid: No such file or directory\n"
            "Unable to handle URL gopher://127.0.0.1/x\n"
            "Can't read .: Is a directory\n");
}

TEST_F(FileLoad, RefusesAFileBeyondTheSizeLimit) {
  limits.max_bytes = 16;
  write("exact.rid", std::string(16, 'x'));
  write("over.rid", std::string(17, 'x'));
  EXPECT_EQ(load("file:exact.rid"), std::string(16, 'x'));
  EXPECT_FALSE(load("file:over.rid"));
  EXPECT_TRUE(printed("over.rid is larger than the limit of 16 bytes for a document\n")) << messages();
}

// A server that reads one request, records it and answers with reply.
loopback_server http_server(const std::string& reply, std::vector<std::string>& requests) {
  return loopback_server([&requests, reply](int connection) {
    requests.push_back(receive_until(connection, "\r\n\r\n"));
    send_all(connection, reply);
  });
}

std::string local_url(const std::string& scheme, uint16_t port, const std::string& path) {
  return scheme + "://127.0.0.1:" + std::to_string(port) + path;
}

TEST_F(UrlLoad, HttpBodyStartsAtTheBlankLineAndTheRequestIsWellFormed) {
  std::vector<std::string> requests;
  loopback_server server = http_server("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n(rti)", requests);
  EXPECT_EQ(load(local_url("http", server.port(), "/dir/RTI.rid")), "\r\n\r\n(rti)");
  server.stop();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], "GET /dir/RTI.rid HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                             "\r\nUser-Agent: Varnel/D22 (linux_g++-12)\r\nAccept: */*\r\nAccept-Language: en\r\n\r\n");
}

TEST_F(UrlLoad, HttpRefusesErrorsGarbageAndRepliesWithoutHeaderEnd) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"HTTP/1.0 404 Not Found\r\n\r\ngone", "Received error message from server: HTTP/1.0 404 Not Found\n"},
      {"", "Received no data from server\n"},
      {"\x1b[2J\0\xff garbage\r\n\r\n"s, "Received error message from server: ?[2J?? garbage\n"},
      {"HTTP/1.0 200 OK\r\nServer: x\r\n", "Received invalid data from server\n"},
  };
  for (const auto& [reply, message] : cases) {
    std::vector<std::string> requests;
    loopback_server server = http_server(reply, requests);
    EXPECT_FALSE(load(local_url("http", server.port(), "/x"))) << message;
    EXPECT_TRUE(printed(message)) << message;
  }
}

TEST_F(UrlLoad, HttpGivesUpAnEndlessReplyAtTheSizeLimit) {
  limits.max_bytes = 64 * 1024;
  loopback_server server([](int connection) {
    receive_until(connection, "\r\n\r\n");
    const std::string chunk = "HTTP/1.0 200 OK\r\n\r\n" + std::string(4096, '(');
    while (send_all(connection, chunk)) {
    }
  });
  EXPECT_FALSE(load(local_url("http", server.port(), "/endless")));
  EXPECT_TRUE(printed("/endless is larger than the limit of 65536 bytes for a document\n")) << messages();
}

TEST_F(UrlLoad, HttpGivesUpASilentServerAfterTheTimeout) {
  limits.timeout_seconds = 1;
  loopback_server server([](int connection) { receive_until(connection, "never sent"); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(load(local_url("http", server.port(), "/x")));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(printed("Error receiving data from server: Connection timed out\n")) << messages();
}

TEST_F(UrlLoad, RefusedConnectionNamesServerOrProxy) {
  uint16_t closed_port;
  {
    loopback_server gone([](int) {});
    closed_port = gone.port();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(closed_port) + "/x";
  EXPECT_FALSE(load(url));
  ::setenv("http_proxy", url.c_str(), 1);
  EXPECT_FALSE(load("http://example.invalid/x"));
  EXPECT_EQ(messages(),
            "Cannot connect to server: Connection refused\nCan't connect to machine 127.0.0.1\n"
            "Cannot connect to proxy: Connection refused\nCan't connect to machine 127.0.0.1\n");
}

TEST_F(UrlLoad, ProxyGetsTheWholeUrlWithItsPortAndOneSlash) {
  std::vector<std::string> requests;
  loopback_server proxy = http_server("HTTP/1.0 200 OK\r\n\r\n(rti)", requests);
  ::setenv("http_proxy", local_url("http", proxy.port(), "/").c_str(), 1);
  EXPECT_EQ(load("http://example.invalid:8080/dir/RTI.rid"), "\r\n\r\n(rti)");
  ::unsetenv("http_proxy");
  ::setenv("all_proxy", local_url("http", proxy.port(), "").c_str(), 1);
  EXPECT_EQ(load("http://example.invalid/RTI.rid"), "\r\n\r\n(rti)");
  EXPECT_EQ(load("http://[fe80::1]:8080/a b"), "\r\n\r\n(rti)");
  proxy.stop();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_TRUE(requests[0].starts_with("GET http://example.invalid:8080/dir/RTI.rid HTTP/1.0\r\n"
                                      "Host: example.invalid:8080\r\n"))
      << requests[0];
  EXPECT_TRUE(requests[1].starts_with("GET http://example.invalid/RTI.rid HTTP/1.0\r\nHost: example.invalid\r\n"))
      << requests[1];
  EXPECT_TRUE(requests[2].starts_with("GET http://[fe80::1]:8080/a%20b HTTP/1.0\r\nHost: [fe80::1]:8080\r\n"))
      << requests[2];
}

ftp_script serving(const std::string& document) {
  ftp_script script;
  script.document = document;
  return script;
}

ftp_script replacing(const std::string& command, const std::string& reply) {
  ftp_script script = serving("(rti)");
  script.replies[command] = reply;
  return script;
}

TEST_F(UrlLoad, FtpRetrievesAnonymouslyFromTheControlPeerOnTheUrlsPort) {
  // The PASV reply names another loopback address, where nothing listens: only a client that
  // connects to the control connection's peer gets the document.
  ftp_script script = serving("(rti)");
  script.pasv_address = "127,0,0,2";
  ftp_responder server(script);
  EXPECT_EQ(load(local_url("ftp", server.port(), "/pub/RTI.rid")), "(rti)") << messages();
  EXPECT_EQ(server.commands(), (std::vector<std::string>{"USER anonymous", "PASS federate@halden.invalid", "PASV",
                                                         "RETR /pub/RTI.rid"}));
}

TEST_F(UrlLoad, FtpLogsInAsTheUrlsUserThroughABannerInPieces) {
  ftp_script script = serving("(rti)");
  script.banner = {"220-Welcome\r\n220-to the", " test\r\n220 ready\r\n"};
  ftp_responder server(script);
  EXPECT_EQ(load("ftp://joe:secret@127.0.0.1:" + std::to_string(server.port()) + "/RTI.rid"), "(rti)") << messages();
  EXPECT_EQ(server.commands(), (std::vector<std::string>{"USER joe", "PASS secret", "PASV", "RETR /RTI.rid"}));
}

TEST_F(UrlLoad, FtpRefusesErrorCodesAndBadPasvReplies) {
  ftp_responder missing(replacing("RETR", "550 No such file\r\n"));
  EXPECT_FALSE(load(local_url("ftp", missing.port(), "/gone")));
  ftp_responder bad_pasv(replacing("PASV", "227 Entering Passive Mode (127,0,0,1,300,1)\r\n"));
  EXPECT_FALSE(load(local_url("ftp", bad_pasv.port(), "/x")));
  ftp_responder refused(replacing("PASS", "530 Login incorrect\r\n"));
  EXPECT_FALSE(load(local_url("ftp", refused.port(), "/x")));
  EXPECT_EQ(messages(),
            "Received error from server: 550 No such file\n"
            "Received bad PASV response from server: 227 Entering Passive Mode (127,0,0,1,300,1)\n"
            "Received error from server: 530 Login incorrect\n");
}

TEST_F(UrlLoad, FtpSurvivesAnEarlyCloseAndRefusesAnOversizedDocument) {
  loopback_server closing([](int) {});
  EXPECT_FALSE(load(local_url("ftp", closing.port(), "/x")));
  EXPECT_TRUE(printed("Received no data from server\n")) << messages();

  limits.max_bytes = 10 * 1024;
  ftp_responder large(serving(std::string(100 * 1024, '(')));
  EXPECT_FALSE(load(local_url("ftp", large.port(), "/big.rid")));
  EXPECT_TRUE(printed("/big.rid is larger than the limit of 10240 bytes for a document\n")) << messages();
}

}  // namespace
