// What the editor's import, export and file system share: the project's
// files as the editor lists them, the digest it keeps of a file's bytes, and
// its record of an import.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "standin/string.hpp"

namespace standin::project_files
{
	inline constexpr uint64_t	kFnvBasis = 0xCBF29CE484222325ull;

	// FNV-1a, continued from a running value.
	uint64_t	fnv1a(std::string_view p_bytes, uint64_t p_hash = kFnvBasis);
	// FNV-1a, in hexadecimal: the engine keeps an MD5, any digest of the
	// bytes serves.
	std::string	digest(std::string_view p_bytes);
	// The files below the folder, as "res://" paths: a folder's subfolders
	// before its files, each in name order; names beginning with "." and
	// folders holding a ".gdignore" left out, as the editor lists them.
	void		list(const String &p_folder, std::vector<String> &r_files);
	// What the editor keeps of an import, beside the source ("<source>.import"):
	// [remap] the importer, the type and the file the source now loads
	// from; [deps] the source, that file, and the digest of the source's
	// bytes as they were imported ("source_md5").
	void		write_import(const String &p_source, const String &p_importer, const String &p_type, const String &p_imported);
}
