#pragma once

// The deliverer: under the spool's lock it turns the spooled pushes into
// events and hands every pending event to each channel that has not had it
// yet: the sendmail program, each webhook (a curl child), the event log.
// What fails stays pending for the next run.

#include <string>
#include <string_view>

#include "support/error.h"
#include "view/notify/config.h"

namespace quill::notify {

/// The spool folder: quill.notify.spool (relative to GIT_DIR), or
/// GIT_DIR/quill-notify.
std::string spool_dir(const Settings& settings, const std::string& git_dir);

/// One delivery run; nothing when another deliverer holds the spool (it
/// takes, before it ends, the pushes that came meanwhile). Failures of single
/// deliveries go to the spool's log and leave the event pending; the error
/// is for a spool that cannot be used.
Result<> deliver(const Settings& settings, const std::string& git_dir);

/// What curl reads from its standard input (--config -) to POST BODY to URL
/// with the headers: every value quoted as curl's configuration files quote
/// them. Error: "webhook setting holds a control character" for a URL or
/// header that would end its line.
Result<std::string> curl_config(std::string_view url, std::string_view body,
                                const std::vector<std::string>& headers);

}  // namespace quill::notify
