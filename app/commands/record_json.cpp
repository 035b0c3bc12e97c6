#include "app/commands/record_json.h"

namespace brackwen {
namespace {

void write_partition(JsonWriter& json, const DiskPartitionInfo& partition) {
  json.begin_object();
  json.member("identifier", partition.identifier);
  json.member("devicePath", partition.device_path);
  json.member("name", partition.name);
  json.member("fsType", partition.fs_type);
  json.member("sizeBytes", partition.size_bytes);
  json.member("mountPoint", partition.mount_point);
  json.member("isApfs", partition.is_apfs);
  json.member("isEncrypted", partition.is_encrypted);
  json.end_object();
}

void write_disk(JsonWriter& json, const DiskInfo& disk) {
  json.begin_object();
  json.member("identifier", disk.identifier);
  json.member("devicePath", disk.device_path);
  json.member("model", disk.model);
  json.member("transport", disk.transport);
  json.member("sizeBytes", disk.size_bytes);
  json.member("isInternal", disk.is_internal);
  json.member("isRemovable", disk.is_removable);
  json.member("isDiskImage", disk.is_disk_image);
  json.member("isSynthesized", disk.is_synthesized);
  json.member("hasApfs", disk.has_apfs);
  json.member("primaryMountPoint", disk.primary_mount_point);
  json.member("primaryVolumeName", disk.primary_volume_name);
  json.key("partitions");
  json.begin_array();
  for (const DiskPartitionInfo& partition : disk.partitions) write_partition(json, partition);
  json.end_array();
  json.end_object();
}

template <class T, class Write>
void write_member_list(JsonWriter& json, std::string_view key, std::span<const T> items, Write write) {
  json.key(key);
  json.begin_array();
  for (const T& item : items) {
    json.begin_object();
    write(item);
    json.end_object();
  }
  json.end_array();
}

}  // namespace

std::string_view entry_kind_text(EntryKind kind) {
  switch (kind) {
    case EntryKind::Directory: return "directory";
    case EntryKind::File: return "file";
    case EntryKind::Symlink: return "symlink";
    case EntryKind::Other: return "other";
  }
  return "other";
}

void write_json(JsonWriter& json, const EntryRecord& entry) {
  json.begin_object();
  json.member("inode", entry.inode);
  json.member("privateId", entry.private_id);
  json.member("name", entry.name);
  json.member("path", entry.path);
  json.member("kind", entry_kind_text(entry.kind));
  json.member("sizeBytes", entry.size_bytes);
  json.member("allocedBytes", entry.alloced_bytes);
  json.member("mode", entry.mode);
  json.member("permissions", entry.permissions);
  json.member("uid", entry.uid);
  json.member("gid", entry.gid);
  json.member("createdIso", entry.created_iso);
  json.member("modifiedIso", entry.modified_iso);
  json.member("accessedIso", entry.accessed_iso);
  json.member("isCompressed", entry.is_compressed);
  json.member("compressionLabel", entry.compression_label);
  json.member("symlinkTarget", entry.symlink_target);
  json.member("xattrCount", entry.xattr_count);
  json.end_object();
}

void write_json(JsonWriter& json, const EntryDetails& details) {
  json.begin_object();
  json.key("entry");
  write_json(json, details.entry);
  json.member("nlinkOrChildren", details.nlink_or_children);
  json.member("bsdFlags", details.bsd_flags);
  json.member("internalFlags", details.internal_flags);
  write_list(json, "xattrs", details.xattrs);
  write_list(json, "extents", details.extents);
  json.key("warnings");
  write_array(json, details.warnings);
  json.end_object();
}

void write_list(JsonWriter& json, std::string_view key, std::span<const VolumeInfo> volumes) {
  write_member_list(json, key, volumes, [&](const VolumeInfo& volume) {
    json.member("index", volume.index);
    json.member("oid", volume.oid);
    json.member("name", volume.name);
    json.member("uuid", volume.uuid);
    json.member("role", volume.role);
    json.member("isEncrypted", volume.is_encrypted);
    json.member("isUnlocked", volume.is_unlocked);
    json.member("isCaseInsensitive", volume.is_case_insensitive);
    json.member("isSealed", volume.is_sealed);
    json.member("usedBytes", volume.used_bytes);
    json.member("quotaBytes", volume.quota_bytes);
    json.member("reserveBytes", volume.reserve_bytes);
    json.member("numFiles", volume.num_files);
    json.member("numDirectories", volume.num_directories);
    json.member("numSymlinks", volume.num_symlinks);
    json.member("numSnapshots", volume.num_snapshots);
    json.member("formattedBy", volume.formatted_by);
    json.member("lastModIso", volume.last_mod_iso);
  });
}

void write_json(JsonWriter& json, const ContainerSummary& summary) {
  json.begin_object();
  json.member("uuid", summary.uuid);
  json.member("blockSize", summary.block_size);
  json.member("blockCount", summary.block_count);
  json.member("totalBytes", summary.total_bytes);
  json.member("freeBytes", summary.free_bytes);
  json.member("usedBytes", summary.used_bytes);
  json.member("latestXid", summary.latest_xid);
  json.member("checkpointCount", summary.checkpoint_count);
  json.member("hasKeylocker", summary.has_keylocker);
  json.member("sourceKind", summary.source_kind);
  write_list(json, "volumes", summary.volumes);
  json.end_object();
}

void write_list(JsonWriter& json, std::string_view key, std::span<const CheckpointInfo> checkpoints) {
  write_member_list(json, key, checkpoints, [&](const CheckpointInfo& checkpoint) {
    json.member("blockPaddr", checkpoint.block_paddr);
    json.member("xid", checkpoint.xid);
    json.member("checksumValid", checkpoint.checksum_valid);
    json.member("volumeCount", checkpoint.volume_count);
    json.member("isInUse", checkpoint.is_in_use);
    json.member("isNewest", checkpoint.is_newest);
  });
}

void write_json(JsonWriter& json, const PartitionMap& map) {
  json.begin_object();
  json.member("scheme", scheme_text(map.scheme));
  json.member("sectorSize", map.sector_size);
  json.member("diskGuid", map.disk_guid);
  json.member("totalSizeBytes", map.total_size_bytes);
  write_member_list(json, "partitions", std::span<const PartitionInfo>(map.partitions),
                    [&](const PartitionInfo& partition) {
                      json.member("index", partition.index);
                      json.member("name", partition.name);
                      json.member("typeGuid", partition.type_guid);
                      json.member("typeLabel", partition.type_label);
                      json.member("uniqueGuid", partition.unique_guid);
                      json.member("startLba", partition.start_lba);
                      json.member("endLba", partition.end_lba);
                      json.member("offsetBytes", partition.offset_bytes);
                      json.member("sizeBytes", partition.size_bytes);
                      json.member("isApfs", partition.is_apfs);
                    });
  json.end_object();
}

void write_json(JsonWriter& json, const std::optional<SourceSummary>& summary) {
  if (!summary) return json.null();
  write_json(json, *summary);
}

void write_json(JsonWriter& json, const SourceSummary& summary) {
  json.begin_object();
  json.member("sourcePath", summary.source_path);
  json.member("sourceKind", summary.source_kind);
  json.key("partitionMap");
  write_json(json, summary.partition_map);
  json.member("selectedPartitionIndex", summary.selected_partition_index);
  json.key("container");
  write_json(json, summary.container);
  write_list(json, "checkpoints", summary.checkpoints);
  json.key("warnings");
  write_array(json, summary.warnings);
  json.end_object();
}

void write_list(JsonWriter& json, std::string_view key, std::span<const XattrInfo> xattrs) {
  write_member_list(json, key, xattrs, [&](const XattrInfo& xattr) {
    json.member("name", xattr.name);
    json.member("sizeBytes", xattr.size_bytes);
    json.member("inline", xattr.is_inline);
    json.member("previewUtf8", xattr.preview_utf8);
    json.member("previewHex", xattr.preview_hex);
  });
}

void write_list(JsonWriter& json, std::string_view key, std::span<const ExtentInfo> extents) {
  write_member_list(json, key, extents, [&](const ExtentInfo& extent) {
    json.member("logicalOffset", extent.logical_offset);
    json.member("lengthBytes", extent.length_bytes);
    json.member("physBlock", extent.phys_block);
    json.member("cryptoId", extent.crypto_id);
  });
}

void write_json(JsonWriter& json, const SnapshotInfo& snapshot) {
  json.begin_object();
  json.member("name", snapshot.name);
  json.member("xid", snapshot.xid);
  json.member("extentrefTreeOid", snapshot.extentref_tree_oid);
  json.member("sblockOid", snapshot.sblock_oid);
  json.member("createTimeIso", snapshot.create_time_iso);
  json.member("changeTimeIso", snapshot.change_time_iso);
  json.member("dataless", snapshot.dataless);
  json.end_object();
}

void write_list(JsonWriter& json, std::string_view key, std::span<const SpaceItem> items) {
  write_member_list(json, key, items, [&](const SpaceItem& item) {
    json.member("path", item.path);
    json.member("name", item.name);
    json.member("sizeBytes", item.size_bytes);
    json.member("fileCount", item.file_count);
    json.member("percent", item.percent);
  });
}

void write_list(JsonWriter& json, std::string_view key, std::span<const ExtensionTotal> totals) {
  write_member_list(json, key, totals, [&](const ExtensionTotal& total) {
    json.member("extension", total.extension);
    json.member("count", total.count);
    json.member("totalBytes", total.total_bytes);
    json.member("percent", total.percent);
  });
}

void write_json(JsonWriter& json, const SpaceReport& report) {
  json.begin_object();
  json.member("rootPath", report.root_path);
  json.member("totalBytes", report.total_bytes);
  json.member("totalFiles", report.total_files);
  json.member("totalDirs", report.total_dirs);
  write_list(json, "topFolders", report.top_folders);
  write_list(json, "topFiles", report.top_files);
  write_list(json, "byExtension", report.by_extension);
  json.key("warnings");
  write_array(json, report.warnings);
  json.end_object();
}

void write_json(JsonWriter& json, const SearchResults& results) {
  json.begin_object();
  json.key("entries");
  write_array(json, results.entries);
  json.key("warnings");
  write_array(json, results.warnings);
  json.end_object();
}

void write_list(JsonWriter& json, std::string_view key, std::span<const IntegrityCheck> checks) {
  write_member_list(json, key, checks, [&](const IntegrityCheck& check) {
    json.member("scope", check.scope);
    json.member("status", check.status);
    json.member("blocksChecked", check.blocks_checked);
    json.member("blocksFailed", check.blocks_failed);
    json.member("message", check.message);
  });
}

void write_json(JsonWriter& json, const IntegrityReport& report) {
  json.begin_object();
  json.member("healthy", report.healthy);
  json.member("containerUuid", report.container_uuid);
  json.member("latestXid", report.latest_xid);
  json.member("totalBlocksChecked", report.total_blocks_checked);
  json.member("totalBlocksFailed", report.total_blocks_failed);
  write_list(json, "checks", report.checks);
  json.end_object();
}

void write_json(JsonWriter& json, const ExportSummary& summary) {
  json.begin_object();
  json.member("filesExported", summary.files_exported);
  json.member("dirsCreated", summary.dirs_created);
  json.member("symlinksExported", summary.symlinks_exported);
  json.member("bytesWritten", summary.bytes_written);
  json.member("sha256", summary.sha256);
  json.member("destination", summary.destination);
  json.key("warnings");
  write_array(json, summary.warnings);
  json.end_object();
}

void write_json(JsonWriter& json, const CloneSummary& summary) {
  json.begin_object();
  json.member("sourcePath", summary.source_path);
  json.member("destinationPath", summary.destination_path);
  json.member("bytesCopied", summary.bytes_copied);
  json.member("sha256", summary.sha256);
  json.end_object();
}

void write_json(JsonWriter& json, const FilePreview& preview) {
  json.begin_object();
  json.member("path", preview.path);
  json.member("totalSize", preview.total_size);
  json.member("previewBytes", preview.preview_bytes);
  json.member("kind", preview.kind);
  json.member("mime", preview.mime);
  json.member("text", preview.text);
  json.member("dataUrl", preview.data_url);
  json.key("hexLines");
  write_array(json, preview.hex_lines);
  json.key("warnings");
  write_array(json, preview.warnings);
  json.end_object();
}

void write_json(JsonWriter& json, const AppInfo& info) {
  const MountCapabilities& capabilities = info.capabilities;
  json.begin_object();
  json.member("version", info.version);
  json.member("build", info.build);
  json.key("capabilities");
  json.begin_object();
  json.member("os", capabilities.os);
  json.member("arch", capabilities.arch);
  json.member("webdavSupported", capabilities.webdav_supported);
  json.member("nativeMountTool", capabilities.native_mount_tool);
  json.member("fuseAvailable", capabilities.fuse_available);
  json.member("winfspAvailable", capabilities.winfsp_available);
  json.member("apfsFuseAvailable", capabilities.apfs_fuse_available);
  json.member("mountGuidance", capabilities.mount_guidance);
  json.end_object();
  json.end_object();
}

void write_json(JsonWriter& json, const DiskScan& scan) {
  json.begin_object();
  json.member("os", scan.os);
  json.member("elevatedHint", scan.elevated_hint);
  json.key("disks");
  json.begin_array();
  for (const DiskInfo& disk : scan.disks) write_disk(json, disk);
  json.end_array();
  json.end_object();
}

void write_json(JsonWriter& json, const AttachResult& result) {
  json.begin_object();
  json.member("mounted", result.mounted);
  json.member("target", result.target);
  json.member("message", result.message);
  json.end_object();
}

void write_json(JsonWriter& json, const DriveInfo& drive) {
  json.begin_object();
  json.member("id", drive.id);
  json.member("volumeIndex", drive.volume_index);
  json.member("volumeName", drive.volume_name);
  json.member("snapshotName", drive.snapshot_name);
  json.member("port", drive.port);
  json.member("url", drive.url);
  json.member("username", drive.username);
  json.member("requireAuth", drive.require_auth);
  json.member("windowsCmd", drive.windows_cmd);
  json.member("linuxCmd", drive.linux_cmd);
  json.member("macosCmd", drive.macos_cmd);
  json.end_object();
}

void write_json(JsonWriter& json, const DriveStartResult& result) {
  json.begin_object();
  json.key("info");
  write_json(json, result.info);
  json.member("token", result.token);
  json.end_object();
}

void write_json(JsonWriter& json, const std::optional<OverlaySummary>& summary) {
  if (!summary) return json.null();
  json.begin_object();
  json.member("active", summary->active);
  json.member("stagingDir", summary->staging_dir);
  json.member("changeCount", summary->change_count);
  write_member_list(json, "changes", std::span<const OverlayChange>(summary->changes),
                    [&](const OverlayChange& change) {
                      json.member("path", change.path);
                      json.member("action", change.action);
                      json.member("sizeBytes", change.size_bytes);
                      json.member("renamedFrom", change.renamed_from);
                    });
  json.end_object();
}

void write_json(JsonWriter& json, const MutationResult& result) {
  json.begin_object();
  json.member("mode", result.mode);
  json.member("affectedPath", result.affected_path);
  json.member("count", result.count);
  json.key("overlay");
  write_json(json, result.overlay);
  json.key("warnings");
  write_array(json, result.warnings);
  json.end_object();
}

void write_json(JsonWriter& json, const ReplacePlan& plan) {
  json.begin_object();
  json.member("folder", plan.folder);
  json.key("paths");
  write_array(json, plan.paths);
  json.end_object();
}

void write_array(JsonWriter& json, const std::vector<std::string>& texts) {
  json.begin_array();
  for (const std::string& text : texts) json.string(text);
  json.end_array();
}

}  // namespace brackwen
