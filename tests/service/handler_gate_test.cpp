// The gate in its order: read, Host, Origin, pages without token, 404 outside /api/, token, routes.
#include "handler_fixture.h"

namespace pelwark::testing {
namespace {

struct GateCase {
    const char* name;
    std::string request;
    int status;
    std::string body;  // exact body expected
};

std::string Get(const std::string& path, const std::string& headers) {
    return "GET " + path + " HTTP/1.1\r\n" + headers + "\r\n";
}

const std::string kHost = "Host: 127.0.0.1:17831\r\n";
const std::string kTokenHeader = "x-pelwark-token: " + kToken + "\r\n";

TEST_F(HandlerTest, GateAnswersInItsOrder) {
    const std::vector<GateCase> cases = {
        {"unreadable before any host check", "BROKEN\r\n\r\n", 400, ErrorBody("invalid request")},
        {"no host", Get("/", ""), 403, ErrorBody("invalid local origin")},
        {"foreign host on a page", Get("/", "Host: evil.example:17831\r\n"), 403,
         ErrorBody("invalid local origin")},
        {"other port", Get("/api/v1/status", "Host: 127.0.0.1:80\r\n" + kTokenHeader), 403,
         ErrorBody("invalid local origin")},
        {"foreign origin", Get("/", kHost + "Origin: http://evil.example\r\n"), 403,
         ErrorBody("invalid local origin")},
        {"origin with a slash", Get("/", kHost + "Origin: http://127.0.0.1:17831/\r\n"), 403,
         ErrorBody("invalid local origin")},
        {"index", Get("/", kHost), 200, "<p>index</p>"},
        {"index by name with a query", Get("/index.html?token=x", kHost), 200, "<p>index</p>"},
        {"localhost in capitals", Get("/help.html", "Host: LOCALHOST:17831\r\n"), 200, "<p>help</p>"},
        {"advanced", Get("/advanced.html", kHost + "Origin: http://localhost:17831\r\n"), 200,
         "<p>advanced</p>"},
        {"script", Get("/pelwark-eq.js", kHost), 200, "// eq"},
        {"post to a page", "POST / HTTP/1.1\r\n" + kHost + "\r\n", 404, ErrorBody("route not found")},
        {"unknown page", Get("/favicon.ico", kHost), 404, ErrorBody("route not found")},
        {"short api prefix", Get("/api", kHost), 404, ErrorBody("route not found")},
        {"api without token", Get("/api/v1/status", kHost), 401,
         ErrorBody("missing or invalid session token")},
        {"api with a wrong token", Get("/api/v1/status", kHost + "x-pelwark-token: " + kToken + "0\r\n"),
         401, ErrorBody("missing or invalid session token")},
        {"unknown api path without token", Get("/api/nothing", kHost), 401,
         ErrorBody("missing or invalid session token")},
        {"unknown api path with token", Get("/api/nothing", kHost + kTokenHeader), 404,
         ErrorBody("route not found")},
        {"trailing slash", Get("/api/v1/status/", kHost + kTokenHeader), 404, ErrorBody("route not found")},
        {"percent-encoded letter", Get("/api/v1/st%61tus", kHost + kTokenHeader), 404,
         ErrorBody("route not found")},
        {"method in lower case", "get /api/v1/status HTTP/1.1\r\n" + kHost + kTokenHeader + "\r\n", 404,
         ErrorBody("route not found")},
    };
    for (const GateCase& c : cases) {
        const Response response = Raw(c.request);
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_EQ(response.body, c.body) << c.name;
    }
}

TEST_F(HandlerTest, PagesCarryTheirTypesAndTheSecurityHeaders) {
    const Response page = Raw(Get("/", kHost));
    EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page.Header("Connection"), "close");
    EXPECT_EQ(page.Header("Cache-Control"), "no-store");
    EXPECT_EQ(page.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_FALSE(page.Header("Content-Security-Policy").empty());
    EXPECT_EQ(Raw(Get("/pelwark-eq.js", kHost)).Header("Content-Type"),
              "text/javascript; charset=utf-8");
    const Response refused = Raw(Get("/api/v1/status", kHost));
    EXPECT_EQ(refused.reason, "Unauthorized");
    EXPECT_EQ(refused.Header("Content-Type"), "application/json; charset=utf-8");
}

TEST_F(HandlerTest, TokenHeaderNameInAnyCase) {
    const Response response = Raw(Get("/api/v1/status", kHost + "X-PELWARK-Token: " + kToken + "\r\n"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.Header("Content-Type"), "application/json; charset=utf-8");
}

TEST_F(HandlerTest, RefusedRequestsReachNoRoute) {
    const auto before = BlockBytes();
    const std::string body = "{\"bypass\":false,\"enhance_strength\":0.5}";
    const std::string put = "PUT /api/v1/render/effects/footstep HTTP/1.1\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n";
    EXPECT_EQ(Raw(put + "Host: evil:17831\r\n" + kTokenHeader + "\r\n" + body).status, 403);
    EXPECT_EQ(Raw(put + kHost + "\r\n" + body).status, 401);
    EXPECT_EQ(BlockBytes(), before);
    EXPECT_TRUE(platform_.calls.empty());
}

}  // namespace
}  // namespace pelwark::testing
