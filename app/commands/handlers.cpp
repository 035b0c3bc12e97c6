/*
 * Answers the commands: a handler reads its arguments, takes a copy of the open source if it needs
 * one, calls the job and turns the result into JSON text. Arguments are read before the source is
 * looked up, so a bad argument is reported even when nothing is open, and the first bad one
 * decides the error. Commands that offer a dry run share `consent_of`, which sets up the plan or
 * the agreement, and `answer_write`, which picks the reply. The table at the end binds the
 * handlers to their names and says which of them run on the calling thread.
 */
#include "app/commands/handlers.h"

#include <array>

#include "app/commands/clone.h"
#include "app/commands/host_calls.h"
#include "app/commands/jobs.h"
#include "app/webdav/drive_registry.h"
#include "brackwen-base/json_writer.h"
#include "brackwen-base/secret.h"
#include "brackwen-core/container/raw_source.h"

namespace brackwen {
namespace {

// The error text of a job passes through unchanged; a result is written by the `to_json_text` that
// fits its type.
template <class T>
CommandAnswer answer(TextResult<T> result) {
  if (!result) return tl::unexpected(std::move(result.error()));
  return to_json_text(*result);
}

// Chosen over the template for a plain number, which is its own JSON text: 42 becomes "42".
CommandAnswer answer(TextResult<uint64_t> result) {
  if (!result) return tl::unexpected(std::move(result.error()));
  return std::to_string(*result);
}

// The copy keeps the source alive for the whole handler, even if it is closed meanwhile. With
// nothing open the error is `kNoSourceOpen`.
TextResult<ActiveSource> source_of(const CommandCall& call) { return current_source(call.state); }

/// What a write into a host folder may replace there. Nothing, unless "replace" hands back the plan that a "dryRun" of
/// the same call answered, as the person agreed to it once shown it whole. A dry run writes nothing.
TextResult<ReplaceConsent> consent_of(const CommandCall& call, ReplacePlan& plan) {
  // Missing, null and false all lead on to "replace". When it is true, "replace" is not read at
  // all, so even an ill-typed one raises no error.
  if (TRY(call.args.optional_flag("dryRun")).value_or(false)) {
    // The consent only points to the plan, so the caller's plan must live until the reply is
    // written.
    return ReplaceConsent{.kind = ReplaceConsent::Kind::Plan, .plan = &plan};
  }
  const std::optional<CommandArgs> agreed = TRY(call.args.optional_object("replace"));
  if (!agreed) return ReplaceConsent{};
  // Once "replace" is given, both of its keys are required: an object with "folder" alone fails
  // for the missing "paths".
  return ReplaceConsent{.kind = ReplaceConsent::Kind::Agreed,
                        .folder = TRY(agreed->text("folder")),
                        .paths = TRY(agreed->texts("paths"))};
}

/// The write's answer, or for a dry run the plan.
template <class T>
CommandAnswer answer_write(TextResult<T> result, const ReplaceConsent& consent, const ReplacePlan& plan) {
  // A dry run that failed answers its error, not the part of a plan gathered so far. For one that
  // succeeded, the job's own result is dropped in favour of the plan.
  if (!result || consent.kind != ReplaceConsent::Kind::Plan) return answer(std::move(result));
  return to_json_text(plan);
}

CommandAnswer get_app_info(CommandCall& /*call*/) { return app_info_json(); }

CommandAnswer discover_disks(CommandCall& call) {
  const std::optional<bool> force = TRY(call.args.optional_flag("force"));
  // A missing or null "force" counts as false.
  return discover_disks_answer(call.state, force.value_or(false));
}

CommandAnswer open_apfs_source(CommandCall& call) {
  const std::string path = TRY(call.args.text("path"));
  const std::optional<uint32_t> partition_index = TRY(call.args.optional_u32("partitionIndex"));
  // The job is given the slot itself, where the commands that read or change entries pass a copy
  // of the source. Nothing needs to be open beforehand.
  return answer(open_apfs_source_job(path, partition_index, *call.state.source, recent_disk_scan(call.state)));
}

// A page that starts again while a source is open takes it up from here.
CommandAnswer get_active_source(CommandCall& call) {
  // An empty slot is no error here: the answer is then an empty optional.
  const auto source = current_source(call.state);
  return to_json_text(source ? std::optional(active_source_summary(*source)) : std::nullopt);
}

// Closing with nothing open succeeds as well. The swap raises the generation each time: if it goes
// from 3 to 4, a drive start that copied the source at 3 gets false from `holds(3)`.
CommandAnswer close_apfs_source(CommandCall& call) {
  // Emptied before the drives stop: a start that copied the source earlier finds it gone when it would register, which
  // it does under the lock that stopping takes, so no drive outlives its source.
  // Released after the lock: a raw source removes its staging folder as it goes.
  const std::optional<ActiveSource> closed = call.state.source->replace(std::nullopt);
  // `closed` still holds the old source at this point and lets go of it when the handler returns,
  // after the drives have stopped. A job that has its own copy keeps the source alive beyond that.
  call.state.drives->stop_all_drives();
  return std::string("null");
}

CommandAnswer unlock_apfs_volume(CommandCall& call) {
  const uint64_t volume_index = TRY(call.args.index("volumeIndex"));
  // Reading it also zeroes the text in the payload, and this comes before the source is looked up,
  // so it happens even when nothing is open.
  SecretBytes passphrase = TRY(call.args.secret_text("passphrase"));
  const ActiveSource source = TRY(source_of(call));
  // Moved, so that the job owns the passphrase and the handler keeps no second copy.
  return answer(unlock_apfs_volume_job(source, volume_index, std::move(passphrase)));
}

CommandAnswer list_apfs_dir(CommandCall& call) {
  const uint64_t volume_index = TRY(call.args.index("volumeIndex"));
  const std::string path = TRY(call.args.text("path"));
  const std::optional<std::string> snapshot = TRY(call.args.optional_text("snapshot"));
  const ActiveSource source = TRY(source_of(call));
  // This call gives a finished answer, so it does not go through `answer`.
  return list_apfs_dir_answer(source, volume_index, path, snapshot);
}

CommandAnswer stat_apfs_entry(CommandCall& call) {
  const uint64_t volume_index = TRY(call.args.index("volumeIndex"));
  const std::string path = TRY(call.args.text("path"));
  // A missing or null snapshot reaches the job as none, while "" goes on as a text.
  const std::optional<std::string> snapshot = TRY(call.args.optional_text("snapshot"));
  const ActiveSource source = TRY(source_of(call));
  return answer(stat_apfs_entry_job(source, volume_index, path, snapshot));
}

CommandAnswer preview_apfs_file(CommandCall& call) {
  const uint64_t volume_index = TRY(call.args.index("volumeIndex"));
  const std::string path = TRY(call.args.text("path"));
  const std::optional<std::string> snapshot = TRY(call.args.optional_text("snapshot"));
  // Left out, the offset and the limit reach the job as none and not as 0, so the choice of a
  // default is the job's.
  const std::optional<uint64_t> offset = TRY(call.args.optional_u64("offset"));
  const std::optional<uint64_t> max_bytes = TRY(call.args.optional_u64("maxBytes"));
  const ActiveSource source = TRY(source_of(call));
  return answer(preview_apfs_file_job(source, volume_index, path, snapshot, offset, max_bytes));
}

CommandAnswer search_apfs_volume(CommandCall& call) {
  SearchRequest request;
  request.volume_index = TRY(call.args.index("volumeIndex"));
  request.start_path = TRY(call.args.text("startPath"));
  request.query = TRY(call.args.text("query"));
  // Required, unlike the extension and the snapshot below: a request without "useRegex" fails
  // instead of counting as a plain search.
  request.use_regex = TRY(call.args.flag("useRegex"));
  request.extension = TRY(call.args.optional_text("extension"));
  request.snapshot = TRY(call.args.optional_text("snapshot"));
  const ActiveSource source = TRY(source_of(call));
  return answer(search_apfs_volume_job(source, request));
}

CommandAnswer list_apfs_snapshots(CommandCall& call) {
  const uint64_t volume_index = TRY(call.args.index("volumeIndex"));
  const ActiveSource source = TRY(source_of(call));
  return answer(list_apfs_snapshots_job(source, volume_index));
}

CommandAnswer analyze_apfs_space(CommandCall& call) {
  const uint64_t volume_index = TRY(call.args.index("volumeIndex"));
  // Required even for the whole volume: the handler puts in no default path.
  const std::string start_path = TRY(call.args.text("startPath"));
  const std::optional<std::string> snapshot = TRY(call.args.optional_text("snapshot"));
  const ActiveSource source = TRY(source_of(call));
  return answer(analyze_apfs_space_job(source, volume_index, start_path, snapshot));
}

CommandAnswer verify_apfs_integrity(CommandCall& call) {
  // The command has no arguments, so an empty slot is the only error that arises before the job.
  const ActiveSource source = TRY(source_of(call));
  return answer(verify_apfs_integrity_job(source));
}

CommandAnswer export_apfs_path(CommandCall& call) {
  const uint64_t volume_index = TRY(call.args.index("volumeIndex"));
  const std::string apfs_path = TRY(call.args.text("apfsPath"));
  const std::string dest_dir = TRY(call.args.text("destDir"));
  // There is no default: a call that leaves this out is refused, so the caller has to decide about
  // the checksum.
  const bool verify_sha256 = TRY(call.args.flag("verifySha256"));
  const std::optional<std::string> snapshot = TRY(call.args.optional_text("snapshot"));
  // Declared before the consent, which may point to it, and kept until the answer is built.
  ReplacePlan plan;
  const ReplaceConsent consent = TRY(consent_of(call, plan));
  const ActiveSource source = TRY(source_of(call));
  // The job runs while the arguments of `answer_write` are evaluated. The plan is passed by
  // reference, so the body sees what the job put into it.
  return answer_write(export_apfs_path_job(source, volume_index, apfs_path, dest_dir, verify_sha256, snapshot, consent),
                      consent, plan);
}

CommandAnswer clone_apfs_image(CommandCall& call) {
  const std::string source_path = TRY(call.args.text("sourcePath"));
  const std::string dest_path = TRY(call.args.text("destPath"));
  const bool verify_sha256 = TRY(call.args.flag("verifySha256"));
  // Needs no open source, but must not overwrite the one that is open.
  const auto open = current_source(call.state);
  // The pointer is borrowed from `open`, which lives to the end of the handler and so keeps the
  // source alive while the clone runs. With nothing open, or with a null from `raw_of`, a default
  // `ProtectedPath` goes along.
  const RawSource* raw = open ? raw_of(*open) : nullptr;
  return answer(
      clone_apfs_image_job(source_path, dest_path, verify_sha256, raw ? raw->protected_path : ProtectedPath()));
}

CommandAnswer create_apfs_folder(CommandCall& call) {
  const uint64_t volume_index = TRY(call.args.index("volumeIndex"));
  const std::string parent_path = TRY(call.args.text("parentPath"));
  const std::string name = TRY(call.args.text("name"));
  const ActiveSource source = TRY(source_of(call));
  // The parent and the new name travel separately; the handler neither joins nor checks them.
  return answer(create_apfs_folder_job(source, volume_index, parent_path, name));
}

CommandAnswer import_files_to_apfs(CommandCall& call) {
  const uint64_t volume_index = TRY(call.args.index("volumeIndex"));
  const std::string dest_dir = TRY(call.args.text("destDir"));
  // Each element must be a string, or the command fails before anything is imported. An empty list
  // passes this check.
  const std::vector<std::string> host_paths = TRY(call.args.texts("hostPaths"));
  ReplacePlan plan;
  const ReplaceConsent consent = TRY(consent_of(call, plan));
  const ActiveSource source = TRY(source_of(call));
  return answer_write(import_files_to_apfs_job(source, volume_index, dest_dir, host_paths, consent), consent, plan);
}

CommandAnswer save_apfs_text_file(CommandCall& call) {
  const uint64_t volume_index = TRY(call.args.index("volumeIndex"));
  const std::string path = TRY(call.args.text("path"));
  const std::string content = TRY(call.args.text("content"));
  // Older callers send no "createNew": they save over what is there.
  const bool create_new = TRY(call.args.optional_flag("createNew")).value_or(false);
  // Looked up after the content is read, so a request without "content" fails for that key even
  // when nothing is open.
  const ActiveSource source = TRY(source_of(call));
  return answer(save_apfs_text_file_job(source, volume_index, path, content,
                                        create_new ? TextSave::CreateOnly : TextSave::Replace));
}

CommandAnswer rename_apfs_entry(CommandCall& call) {
  const uint64_t volume_index = TRY(call.args.index("volumeIndex"));
  const std::string old_path = TRY(call.args.text("oldPath"));
  // Passed on as it came, next to the full old path.
  const std::string new_name = TRY(call.args.text("newName"));
  const ActiveSource source = TRY(source_of(call));
  return answer(rename_apfs_entry_job(source, volume_index, old_path, new_name));
}

CommandAnswer delete_apfs_entry(CommandCall& call) {
  const uint64_t volume_index = TRY(call.args.index("volumeIndex"));
  const std::string path = TRY(call.args.text("path"));
  const ActiveSource source = TRY(source_of(call));
  return answer(delete_apfs_entry_job(source, volume_index, path));
}

CommandAnswer transfer_apfs_entries(CommandCall& call) {
  const uint64_t volume_index = TRY(call.args.index("volumeIndex"));
  const std::vector<std::string> sources = TRY(call.args.texts("sources"));
  const std::string dest_dir = TRY(call.args.text("destDir"));
  // Only checked to be a string here; which modes exist is not decided in the handler.
  const std::string mode = TRY(call.args.text("mode"));
  const ActiveSource source = TRY(source_of(call));
  return answer(transfer_apfs_entries_job(source, volume_index, sources, dest_dir, mode));
}

// The reply has two forms: a number such as 12 when the changes were written, and the plan for a
// dry run. With a mounted source both end in the job's error.
CommandAnswer apply_overlay_to_dir(CommandCall& call) {
  const std::string dest_dir = TRY(call.args.text("destDir"));
  ReplacePlan plan;
  const ReplaceConsent consent = TRY(consent_of(call, plan));
  const ActiveSource source = TRY(source_of(call));
  return answer_write(apply_overlay_to_dir_job(source, dest_dir, consent), consent, plan);
}

// Fails when nothing is open, whereas `get_overlay_summary` answers that case without an error.
// For a mounted source it answers null and changes nothing.
CommandAnswer clear_overlay(CommandCall& call) {
  const ActiveSource source = TRY(source_of(call));
  TRY(reset_overlay_of(source));
  return std::string("null");
}

CommandAnswer get_overlay_summary(CommandCall& call) {
  const auto source = current_source(call.state);
  // None has two causes that the reply does not tell apart: nothing is open, or the open source is
  // a mounted one.
  return to_json_text(source ? overlay_summary_of(*source) : std::nullopt);
}

CommandAnswer open_apfs_entry_in_os(CommandCall& call) {
  const uint64_t volume_index = TRY(call.args.index("volumeIndex"));
  const std::string path = TRY(call.args.text("path"));
  const bool reveal_only = TRY(call.args.flag("revealOnly"));
  const ActiveSource source = TRY(source_of(call));
  // Only a failure of the job reaches the page; success is answered with null.
  TRY(open_apfs_entry_in_os_job(source, volume_index, path, reveal_only));
  return std::string("null");
}

CommandAnswer start_webdav_drive(CommandCall& call) {
  const uint64_t volume_index = TRY(call.args.index("volumeIndex"));
  const std::optional<std::string> snapshot = TRY(call.args.optional_text("snapshot"));
  const uint16_t port = TRY(call.args.port("port"));
  const bool require_auth = TRY(call.args.flag("requireAuth"));
  // Takes the generation together with the source, since a copy alone cannot tell whether the slot
  // has moved on.
  const HeldSource held = TRY(call.state.source->current_held());
  // Holds its own handle to the slot, so it can be called from another thread and after this
  // handler has returned. Opening the same image again counts as a change too: a drive started at
  // generation 5 gets false once the slot is at 6.
  const SourceStillOpen still_open = [slot = call.state.source, generation = held.generation] {
    return slot->holds(generation);
  };
  return answer(
      start_webdav_drive_job(held.source, *call.state.drives, volume_index, snapshot, port, require_auth, still_open));
}

CommandAnswer list_webdav_drives(CommandCall& call) { return to_json_text(call.state.drives->list_drives()); }

// The page keeps a drive's password only in memory; one that started again asks for it here.
CommandAnswer get_webdav_drive_token(CommandCall& call) {
  const std::string id = TRY(call.args.text("id"));
  std::optional<std::string> password = call.state.drives->drive_password(id);
  // No password for this id is answered with null and not with an error.
  if (!password) return std::string("null");
  JsonWriter json;
  // Written as a JSON string, so quotes and backslashes in the password are escaped.
  json.string(*password);
  // Zeroes the local copy once it has been written out, and must therefore come after the line
  // above.
  secure_zero(*password);
  return std::move(json).text();
}

CommandAnswer stop_webdav_drive(CommandCall& call) {
  const std::string id = TRY(call.args.text("id"));
  // A bare JSON boolean. When `stop_drive` reports false, the command still succeeds.
  return std::string(call.state.drives->stop_drive(id) ? "true" : "false");
}

CommandAnswer attach_webdav_os(CommandCall& call) {
  const std::string url = TRY(call.args.text("url"));
  // Only the URL is required; the target, the user name and the token may each be missing or null.
  const std::optional<std::string> target = TRY(call.args.optional_text("driveOrMountpoint"));
  const std::optional<std::string> username = TRY(call.args.optional_text("username"));
  const std::optional<std::string> token = TRY(call.args.optional_text("token"));
  return attach_webdav_os_answer(*call.state.drives, url, target, username, token);
}

CommandAnswer safe_eject_physical_disk(CommandCall& call) {
  const std::string device_path = TRY(call.args.text("devicePath"));
  // Gets the device path and nothing of the shared state, so the command works with no source
  // open.
  return safe_eject_answer(device_path);
}

CommandAnswer create_portable_access_kit(CommandCall& call) {
  const std::string dest_dir = TRY(call.args.text("destDir"));
  ReplacePlan plan;
  // The same dry run and agreement as for an export, but with no source lookup after it: the kit
  // can be made while nothing is open.
  const ReplaceConsent consent = TRY(consent_of(call, plan));
  return answer_write(create_portable_access_kit_job(dest_dir, consent), consent, plan);
}

// A synchronous row holds up the calling thread until its reply is given, so a handler that may
// take long belongs with the others.
constexpr bool kSync = true;
constexpr bool kAsync = false;

// A command can be called only once it has a row here. Rows are searched from the top by name, so
// their order does not matter, but with two of the same name the second would never run.
constexpr std::array kCommands = {
    CommandRow{"get_app_info", kAsync, get_app_info},
    CommandRow{"list_apfs_dir", kAsync, list_apfs_dir},
    CommandRow{"clear_overlay", kSync, clear_overlay},
    CommandRow{"discover_disks", kAsync, discover_disks},
    CommandRow{"stat_apfs_entry", kAsync, stat_apfs_entry},
    CommandRow{"open_apfs_source", kAsync, open_apfs_source},
    CommandRow{"export_apfs_path", kAsync, export_apfs_path},
    CommandRow{"attach_webdav_os", kAsync, attach_webdav_os},
    CommandRow{"clone_apfs_image", kAsync, clone_apfs_image},
    CommandRow{"close_apfs_source", kSync, close_apfs_source},
    CommandRow{"get_active_source", kAsync, get_active_source},
    CommandRow{"preview_apfs_file", kAsync, preview_apfs_file},
    CommandRow{"rename_apfs_entry", kAsync, rename_apfs_entry},
    CommandRow{"delete_apfs_entry", kAsync, delete_apfs_entry},
    CommandRow{"stop_webdav_drive", kSync, stop_webdav_drive},
    CommandRow{"unlock_apfs_volume", kAsync, unlock_apfs_volume},
    CommandRow{"create_apfs_folder", kAsync, create_apfs_folder},
    CommandRow{"search_apfs_volume", kAsync, search_apfs_volume},
    CommandRow{"analyze_apfs_space", kAsync, analyze_apfs_space},
    CommandRow{"start_webdav_drive", kAsync, start_webdav_drive},
    CommandRow{"list_webdav_drives", kSync, list_webdav_drives},
    CommandRow{"get_webdav_drive_token", kSync, get_webdav_drive_token},
    CommandRow{"save_apfs_text_file", kAsync, save_apfs_text_file},
    CommandRow{"get_overlay_summary", kSync, get_overlay_summary},
    CommandRow{"list_apfs_snapshots", kAsync, list_apfs_snapshots},
    CommandRow{"import_files_to_apfs", kAsync, import_files_to_apfs},
    CommandRow{"apply_overlay_to_dir", kAsync, apply_overlay_to_dir},
    CommandRow{"transfer_apfs_entries", kAsync, transfer_apfs_entries},
    CommandRow{"open_apfs_entry_in_os", kAsync, open_apfs_entry_in_os},
    CommandRow{"verify_apfs_integrity", kAsync, verify_apfs_integrity},
    CommandRow{"safe_eject_physical_disk", kAsync, safe_eject_physical_disk},
    CommandRow{"create_portable_access_kit", kAsync, create_portable_access_kit},
};

}  // namespace

// The span views an array that lives as long as the process, so a queued task can refer to its row
// without copying it.
std::span<const CommandRow> command_table() { return kCommands; }

}  // namespace brackwen
