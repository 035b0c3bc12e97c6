#include "app/overlay/overlay.h"

namespace brackwen {

TransferMode transfer_mode_from_text(std::string_view text) {
  if (text == "move") return TransferMode::Move;
  if (text == "duplicate") return TransferMode::Duplicate;
  return TransferMode::Copy;
}

}  // namespace brackwen
