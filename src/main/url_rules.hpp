// The mail pane's URL rules and the one way the program hands a URL to the rest of the desktop.
//
// Nothing here keeps state, takes a lock or reports anything; the functions run on their
// caller's thread (the navigation and new-window handlers on the main thread, the mail pane's
// commands on the mail-pane thread) and may run on several threads at once.
//
// Hosts are compared as whole byte strings. The URL parser lower-cases the host of an https URL,
// so the letter case the page wrote does not matter; a different subdomain, a trailing dot, an IP
// address or a missing host never matches, and the port, user information, path, query and
// fragment are not looked at.
#pragma once

#include <array>
#include <string_view>

#include "platform/platform.hpp"
#include "platform/url/url.hpp"

namespace qorva {

// The web-mail services that the mail pane supports.
inline constexpr std::array<std::string_view, 6> MAIL_HOSTS = {
    "mail.google.com",     // Google web mail (entered through the sign-in page, see mail_entry_url)
    "outlook.office.com",  // Microsoft web mail, work and school accounts
    "outlook.live.com",    // Microsoft web mail, personal accounts
    "mail.zoho.com",       // Zoho web mail, global region
    "mail.zoho.in",        // Zoho web mail, India region
    "mail.zoho.eu",        // Zoho web mail, EU region
};

// The providers' sign-in, account and portal pages that the pane may show besides web mail.
inline constexpr std::array<std::string_view, 16> MAIL_SIGNIN_HOSTS = {
    "accounts.google.com",     // Google account sign-in (the host of MAIL_SIGNIN_URL)
    "accounts.google.co.in",   // Google account sign-in, India country domain
    "accounts.youtube.com",    // Google account host on the YouTube domain, used while signing in
    "www.google.com",          // Google main web site
    "myaccount.google.com",    // Google account management
    "gds.google.com",          // Google account-services pages shown around sign-in
    "workspace.google.com",    // Google Workspace product site
    "login.microsoftonline.com",  // Microsoft sign-in, work and school accounts
    "login.live.com",          // Microsoft sign-in, personal accounts
    "account.live.com",        // Microsoft personal account management
    "outlook.office365.com",   // Microsoft web mail, work and school accounts, second host
    "www.office.com",          // Microsoft Office web portal
    "login.microsoft.com",     // Microsoft sign-in, further host
    "accounts.zoho.com",       // Zoho account sign-in, global region
    "accounts.zoho.in",        // Zoho account sign-in, India region
    "accounts.zoho.eu",        // Zoho account sign-in, EU region
};

// Google's account sign-in page for web mail; parsed at each use.
inline constexpr std::string_view MAIL_SIGNIN_URL =
    "https://accounts.google.com/ServiceLogin?service=mail&passive=1209600";

// The Google web-mail host and the Google account sign-in host.
inline constexpr std::string_view GOOGLE_MAIL_HOST = MAIL_HOSTS[0];
inline constexpr std::string_view GOOGLE_SIGNIN_HOST = MAIL_SIGNIN_HOSTS[0];

// True only for an https URL on one of MAIL_HOSTS.
bool is_mail_url(const url::Url& url);

// True when the mail pane may show the URL: web mail, the sign-in hosts over https, exactly
// "about:blank", and blob URLs whose inner URL is web mail.
bool is_mail_pane_url(const url::Url& url);

// The URL the pane loads for a mail URL: Google web mail goes through Google's sign-in page with
// the mail URL (fragment included) as its "continue" value; every other URL comes back unchanged.
url::Url mail_entry_url(const url::Url& url);

// The mail pane's navigation handler: lets the pane follow mail-pane URLs and hands every other
// URL to the system's default handler instead (and cancels it). A frame's navigation is judged by
// judge_frame_navigation: it acts on nothing.
bool on_mail_navigation(const platform::AppHandle& app, const url::Url& url,
                        platform::NavigationSource source = platform::NavigationSource::Page);

// Hands an http, https or mailto URL to the system's default handler, without waiting for the
// handler. Other schemes are ignored; failures are dropped.
void open_in_browser(const platform::AppHandle& app, const url::Url& url);

}  // namespace qorva
