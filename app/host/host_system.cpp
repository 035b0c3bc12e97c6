/*
 * Builds the process's one host on first use, then shares it.
 */
#include "app/host/host_system.h"

#include "app/host/linux_host.h"

namespace brackwen {

const HostSystem& running_host() {
  static const LinuxHost host(std::make_shared<SystemProcessRunner>());
  return host;
}

}  // namespace brackwen
