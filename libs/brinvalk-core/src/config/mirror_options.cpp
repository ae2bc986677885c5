/*
 * Builds the default options of a mirror run and describes MirrorOptions to the JSON layer.
 * default_mirror_options supplies the fallback values for the description, and the only value it
 * sets itself is the user agent, built from kVersion. The other defaults come from the
 * MirrorOptions type, so that is the place to change them.
 */
#include "brinvalk/core/config/mirror_options.hpp"

#include "brinvalk/core/version.hpp"

namespace brinvalk::core {

// The conversion to std::string is needed because a string literal cannot be joined with another
// literal or with a string view by "+". If kVersion were "1.2", the result would be
// "Brinvalk-Mirror/1.2".
std::string default_mirror_user_agent() { return "Brinvalk-Mirror/" + std::string(kVersion); }

MirrorOptions default_mirror_options() {
  MirrorOptions o;
  // Set at run time from the version constant, so the default user agent changes with the version,
  // while one that was chosen explicitly and stored stays as it is.
  o.user_agent = default_mirror_user_agent();
  return o;
}

}  // namespace brinvalk::core

using namespace brinvalk::core;
using json::field;

// Several members can carry credentials: urls and proxy through a login inside the URL, headers
// through their values, and http_password directly. mask_secrets(MirrorOptions&) covers these
// four, and a new member of that kind has to be added there too.
BRINVALK_JSON_DESCRIBE(MirrorOptions) {
  using T = MirrorOptions;
  // Here headers is a list of whole lines such as "Name: value", not the pairs that CrawlConfig
  // uses, so the code in secrets.cpp splits each line at its first colon. max_name_length and
  // concurrency are the only fields marked as_usize(); other numeric fields, such as
  // max_redirects, are not. The table is kept by hand, so a new option needs a line here before
  // JSON can carry it.
  return json::record_with_default<T, default_mirror_options>(
      "MirrorOptions", {
                           field<&T::urls>("urls"),
                           field<&T::directory_prefix>("directory_prefix"),
                           field<&T::recursive>("recursive"),
                           field<&T::level>("level"),
                           field<&T::mirror>("mirror"),
                           field<&T::page_requisites>("page_requisites"),
                           field<&T::convert_links>("convert_links"),
                           field<&T::backup_converted>("backup_converted"),
                           field<&T::adjust_extension>("adjust_extension"),
                           field<&T::no_parent>("no_parent"),
                           field<&T::relative_only>("relative_only"),
                           field<&T::use_sitemaps>("use_sitemaps"),
                           field<&T::span_hosts>("span_hosts"),
                           field<&T::domains>("domains"),
                           field<&T::exclude_domains>("exclude_domains"),
                           field<&T::accept>("accept"),
                           field<&T::reject>("reject"),
                           field<&T::accept_regex>("accept_regex"),
                           field<&T::reject_regex>("reject_regex"),
                           field<&T::include_directories>("include_directories"),
                           field<&T::exclude_directories>("exclude_directories"),
                           field<&T::ignore_case>("ignore_case"),
                           field<&T::follow_tags>("follow_tags"),
                           field<&T::ignore_tags>("ignore_tags"),
                           field<&T::no_host_directories>("no_host_directories"),
                           field<&T::no_directories>("no_directories"),
                           field<&T::cut_dirs>("cut_dirs"),
                           field<&T::restrict_file_names>("restrict_file_names"),
                           field<&T::default_page>("default_page"),
                           field<&T::max_name_length>("max_name_length").as_usize(),
                           field<&T::wait>("wait"),
                           field<&T::random_wait>("random_wait"),
                           field<&T::waitretry>("waitretry"),
                           field<&T::limit_rate>("limit_rate"),
                           field<&T::quota>("quota"),
                           field<&T::tries>("tries"),
                           field<&T::timeout>("timeout"),
                           field<&T::user_agent>("user_agent"),
                           field<&T::headers>("headers"),
                           field<&T::referer>("referer"),
                           field<&T::load_cookies>("load_cookies"),
                           field<&T::no_cookies>("no_cookies"),
                           field<&T::http_user>("http_user"),
                           field<&T::http_password>("http_password"),
                           field<&T::proxy>("proxy"),
                           field<&T::no_proxy>("no_proxy"),
                           field<&T::no_check_certificate>("no_check_certificate"),
                           field<&T::robots>("robots"),
                           field<&T::follow_redirects>("follow_redirects"),
                           field<&T::max_redirects>("max_redirects"),
                           field<&T::save_headers>("save_headers"),
                           field<&T::content_on_error>("content_on_error"),
                           field<&T::max_file_size>("max_file_size"),
                           field<&T::concurrency>("concurrency").as_usize(),
                           field<&T::use_server_timestamps>("use_server_timestamps"),
                           field<&T::timestamping>("timestamping"),
                           field<&T::continue_download>("continue_download"),
                           field<&T::no_clobber>("no_clobber"),
                           field<&T::ignore_state>("ignore_state"),
                           field<&T::use_renderer>("use_renderer"),
                       });
}
