#pragma once
// The application's name and our own addresses: the main window, the About box and the pictures'
// metadata show them.

// The application's title.
inline constexpr const char *kApplicationTitle = "Quarzel 2";

// Our own addresses for the help actions and the About box, in one place.
namespace HelpAddresses {
inline constexpr const char *kManualBase = "https://help.quarzel.example/manual/";
inline constexpr const char *kForum = "https://help.quarzel.example/forum/";
inline constexpr const char *kSupportMail = "support@quarzel.example";
inline constexpr const char *kWeb = "https://www.quarzel.example/";
} // namespace HelpAddresses
