#pragma once
// The page and its assets, the only files the gateway serves: a fixed list of names, read
// once at start from the page's folder into memory. A request names one of them or gets
// 404; no part of a request ever becomes a path.
//
//     PageFiles files = PageFiles::load(folder);   // std::runtime_error when one is missing
//     if (const PageFile* file = files.find("/app.js")) respond(file->content_type, file->body);

#include <map>
#include <string>
#include <string_view>

namespace web {

struct PageFile {
    std::string content_type;
    std::string body;
};

class PageFiles {
public:
    // Every file of the page from `folder`; throws std::runtime_error naming the one that
    // cannot be read.
    static PageFiles load(const std::string& folder);

    // The file a request's path names ("/" is the page itself); null when none.
    const PageFile* find(std::string_view path) const;

private:
    std::map<std::string, PageFile, std::less<>> m_files;
};

// The page's folder when no --page is given: "rtweb-page" next to the running program (the
// build tree), else where the package puts it beside the program's folder
// ("../share/rtserver/rtweb-page" from bin/), wherever the package was unpacked.
std::string default_page_folder();

}  // namespace web
