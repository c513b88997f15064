// SPDX-License-Identifier: MIT
// Feeds damaged indexes and nodelists through the index reader, the list
// scans and the reading of the lines behind the elements.
//
// Input: one flags byte (bit 0: give the file table the real time stamps of
// the nodelist files, so that the lines get read), two bytes of index length
// (little-endian), the index, then the text of every nodelist file the index
// names.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <strings.h>
#include <sys/stat.h>

#include "core/fatal_exit.h"
#include "core/settings.h"
#include "nodelist/index_format.h"
#include "nodelist/index_reader.h"
#include "nodelist/nodelist_records.h"
#include "platform/files.h"

// A fatal stop ends this input only, not the whole run.
struct FatalStop {
    int code;
};
FatalDisplay fatal_display = nullptr;
void fatal_exit(const Failure& failure) {
    throw FatalStop{failure.exit_code};
}

namespace {

// The directory of the files of one input, removed with everything in it
// when the run ends.
class WorkDirectory {
  public:
    WorkDirectory() : path_((std::filesystem::temp_directory_path() / "qvfuzz-XXXXXX").string()) {
        if (!::mkdtemp(path_.data())) std::abort();
    }
    ~WorkDirectory() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    WorkDirectory(const WorkDirectory&) = delete;
    WorkDirectory& operator=(const WorkDirectory&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

const std::string& work_directory() {
    static const WorkDirectory directory;
    return directory.path();
}

void write(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Reads the lines of a list the way the browser does after a scan.
void read_list(const ListSection& list) {
    load_list_lines(list, LOAD_SUMMARIES);
    load_list_lines(list, MARK_ACTIVE);
    for (int i = 0; i < list.element_count; ++i) {
        ListElement& element = element_array[static_cast<std::size_t>(i)];
        (void)list_line(list, element);
        FileHandle file = open_nodelist_file(element.file_number());
        std::string line;
        read_nodelist_line(file, element, line);
        clean_entry_line(line.data());
        char text[ENTRY_STATUS_MAX + 1];
        entry_status_text(line.c_str(), 80, text);
    }
    free_summaries(list);
}

void browse(bool read_lines) {
    open_index();
    ListSection zones;
    scan_zones(zones);
    if (read_lines) read_list(zones);
    // Into the first few zones, nets and nodes with children.
    for (int z = 0; z < zones.element_count && z < 3; ++z) {
        scan_zones(zones);
        IndexRecord zone = element_array[static_cast<std::size_t>(z)];
        if (!(zone.flags & ELEMENT_HAS_CHILDREN)) continue;
        ListSection nets;
        scan_nets(nets, zones.section_start, zone, NEW_LIST);
        for (int n = 0; n < nets.element_count && n < 3; ++n) {
            scan_nets(nets, zones.section_start, zone, KEEP_LIST);
            IndexRecord net = element_array[static_cast<std::size_t>(n)];
            if (!(net.flags & ELEMENT_HAS_CHILDREN)) continue;
            ListSection nodes;
            scan_nodes(nodes, nets.section_start, net, NEW_LIST);
            if (read_lines) read_list(nodes);
            for (int f = 0; f < nodes.element_count && f < 3; ++f) {
                IndexRecord node = element_array[static_cast<std::size_t>(f)];
                if (!(node.flags & ELEMENT_HAS_CHILDREN)) continue;
                ListSection points;
                scan_points(points, nodes.section_start, node, NEW_LIST);
                if (read_lines) read_list(points);
                scan_nodes(nodes, nets.section_start, net, KEEP_LIST);
            }
        }
    }
    (void)find_first_record({1, 1, 1, 1}, first_record_offset);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::string& dir = work_directory();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
        std::filesystem::remove(entry.path(), error);

    bool real_stamps = data[0] & 1;
    std::size_t index_size = std::min<std::size_t>(get_u16(data + 1), size - 3);
    std::string index(reinterpret_cast<const char*>(data + 3), index_size);
    const std::uint8_t* text = data + 3 + index_size;
    std::size_t text_size = size - 3 - index_size;

    // The nodelist files under the names of the table, where they are names.
    std::vector<std::uint8_t> bytes(index.begin(), index.end());
    if (index_header_valid(bytes.data(), bytes.size())) {
        for (int i = 0; i < bytes[INDEX_FILE_COUNT_OFFSET]; ++i) {
            std::uint8_t* entry_bytes = bytes.data() + INDEX_FILE_TABLE_OFFSET +
                                        FILE_ENTRY_SIZE * static_cast<std::size_t>(i);
            NodelistFileEntry entry = decode_file_entry(entry_bytes);
            std::string name(entry.name, entry.name_length);
            if (::strcasecmp(name.c_str(), INDEX_FILE_NAME) == 0) continue;
            std::string path = dir + "/" + name;
            write(path, text, text_size);
            struct stat info {};
            if (real_stamps && ::stat(path.c_str(), &info) == 0) {
                DosStamp stamp = dos_stamp_of(info.st_mtime);
                put_u16(entry_bytes + FILE_ENTRY_TIME, stamp.time);
                put_u16(entry_bytes + FILE_ENTRY_DATE, stamp.date);
            }
        }
    }
    write(dir + "/" + INDEX_FILE_NAME, bytes.data(), bytes.size());
    std::snprintf(settings.nodelist_directory, NODELIST_DIRECTORY_SIZE, "%s/", dir.c_str());
    try {
        browse(real_stamps);
    } catch (const FatalStop&) {
    }
    close_index();
    return 0;
}
