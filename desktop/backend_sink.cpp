/*
 * Forwards each application command from the page, with its arguments and reply callback, to
 * `dispatch_invoke`.
 */
#include "desktop/backend_sink.h"

#include <utility>

namespace brackwen {

void BackendSink::invoke(std::string name, std::string args_json, ReplyCallback reply) {
  dispatch_invoke(state_, name, std::move(args_json), std::move(reply));
}

}  // namespace brackwen
