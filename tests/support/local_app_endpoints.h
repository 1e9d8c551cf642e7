#pragma once

class LocalHttpServer;

// The application's update feed and model downloads, served by a local server that has none of
// them (404), so that nothing a test starts in this process reaches beyond this machine.
namespace LocalAppEndpoints {
// Starts `server` and points this process's endpoints at it; false when it cannot listen.
bool serveFrom(LocalHttpServer &server);
} // namespace LocalAppEndpoints
