/*
 * Serves a fixed list of files from memory. load fills a map keyed by request path, a slash and
 * the name, and throws at the first file it cannot read, so a returned PageFiles holds the whole
 * list. find looks only in that map and never touches the disk. default_page_folder gives load a
 * folder when none was chosen.
 */
#include "page_files.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace web {

namespace {

struct Listed {
    std::string_view name;
    std::string_view content_type;
};

// Every file of web/page/, as CMake copies it next to the program.
constexpr std::array kPageFiles{
    Listed{"index.html", "text/html; charset=utf-8"},
    Listed{"page.css", "text/css; charset=utf-8"},
    Listed{"main.js", "text/javascript; charset=utf-8"},
    Listed{"connection.js", "text/javascript; charset=utf-8"},
    Listed{"tree.js", "text/javascript; charset=utf-8"},
    Listed{"widgets.js", "text/javascript; charset=utf-8"},
    Listed{"windows.js", "text/javascript; charset=utf-8"},
    Listed{"boxes.js", "text/javascript; charset=utf-8"},
    Listed{"menus.js", "text/javascript; charset=utf-8"},
};

}  // namespace

PageFiles PageFiles::load(const std::string& folder)
{
    PageFiles files;
    for (const Listed& listed : kPageFiles) {
        const std::filesystem::path path = std::filesystem::path(folder) / listed.name;
        std::ifstream in(path, std::ios::binary);
        std::ostringstream body;
        // Inserting a buffer that yields no characters sets the stream's failbit, so an empty file
        // is refused like a missing one.
        if (!(in && body << in.rdbuf()))
            throw std::runtime_error("cannot read the page's file " + path.string());
        files.m_files.emplace("/" + std::string(listed.name),
                              PageFile{std::string(listed.content_type), std::move(body).str()});
    }
    return files;
}

const PageFile* PageFiles::find(std::string_view path) const
{
    if (path == "/")
        path = "/index.html";
    // The match is exact: "/main.js" is found, "/main.js?v=1" is not. The result points into the
    // map and lives no longer than it.
    const auto it = m_files.find(path);
    return it == m_files.end() ? nullptr : &it->second;
}

std::string default_page_folder()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return "rtweb-page";
    const std::filesystem::path beside = program.parent_path() / "rtweb-page";
    if (std::filesystem::is_directory(beside, error))
        return beside.string();
    // The ".." is folded in the text alone, without looking at the disk.
    return (program.parent_path() / RT_WEB_INSTALLED_PAGE_FOLDER).lexically_normal().string();
}

}  // namespace web
