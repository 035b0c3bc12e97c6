#pragma once

#include <string_view>

#include "app/mounted/mounted_source.h"

namespace brackwen {

/// Opens an entry of a mounted volume with the program that the host associates with it, or shows it selected in the
/// file manager. The entry must exist and lie inside the volume, links resolved; nothing is started otherwise.
TextResult<void> open_mounted_entry_in_os(const MountedSource& source, size_t volume_index,
                                          std::string_view volume_path, bool reveal_only,
                                          const HostSystem& host = running_host());

/// What a source that we read ourselves answers: its entries have no host path.
inline constexpr std::string_view kRawEntriesStayInside =
    "Ham APFS disk imajlarındaki dosyaları işletim sisteminde açmak için önce Dışa Aktar veya Sanal Sürücü (WebDAV) "
    "kullanın.";

}  // namespace brackwen
