// The project's files as the editor lists them, and its digest of bytes.
#include <cstdio>
#include <fstream>

#include "project_files.hpp"
#include "standin/files.hpp"

namespace standin::project_files
{
	namespace
	{
		// Walks the project's folders for its files, hashes bytes, and writes the ".import" record
		// beside a source. The hash becomes fixed-length text, which the import record stores for
		// the source's bytes at that moment, so that a later comparison can tell whether they
		// changed. The walk leaves out names that are empty or begin with a dot, for folders and
		// files alike.
		bool	hidden(const String &p_name)
		{
			return p_name.is_empty() || p_name[0] == U'.';
		}
	}

	uint64_t	fnv1a(std::string_view p_bytes, uint64_t p_hash)
	{
		// Taken as unsigned, a byte of 0x80 or more stays below 256 instead of being sign-extended
		// into the upper bits of the hash.
		for (const unsigned char c : p_bytes)
			p_hash = (p_hash ^ c) * 0x100000001B3ull;
		return p_hash;
	}

	std::string	digest(std::string_view p_bytes)
	{
		// Sixteen digits and the closing zero; the padding keeps leading zeros.
		char	text[17];
		std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(fnv1a(p_bytes)));
		return text;
	}

	void	list(const String &p_folder, std::vector<String> &r_files)
	{
		// A work list of folders, each one's subfolders taken before its
		// files: the order a recursion would give, without its stack.
		struct Pending
		{
			String	folder;
			bool	expanded = false;
		};
		std::vector<Pending>	pending{ { p_folder, false } };
		while (!pending.empty())
		{
			Pending	&top = pending.back();
			if (top.expanded)
			{
				const String			folder = top.folder;
				pending.pop_back();
				const PackedStringArray	files = DirAccess::get_files_at(folder);
				for (int64_t i = 0; i < files.size(); ++i)
					if (!hidden(files[i]))
						r_files.push_back(folder.path_join(files[i]));
				continue;
			}
			top.expanded = true;
			// A copy, because push_back below may move the entries and leave top dangling.
			const String			folder = top.folder;
			const PackedStringArray	folders = DirAccess::get_directories_at(folder);
			// Pushed from last to first, since the back is taken first: with subfolders a and b,
			// a's whole tree is listed, then b's, then this folder's own files.
			for (int64_t i = folders.size() - 1; i >= 0; --i)
			{
				const String	sub = folder.path_join(folders[i]);
				if (!hidden(folders[i]) && !FileAccess::file_exists(sub.path_join(".gdignore")))
					pending.push_back({ sub, false });
			}
		}
	}

	void	write_import(const String &p_source, const String &p_importer, const String &p_type, const String &p_imported)
	{
		std::string	bytes;
		std::string	system;
		ResourceFolder::read_bytes(p_source, bytes);
		if (ResourceFolder::resolve(p_source + ".import", system))
			std::ofstream(system, std::ios::binary) << "[remap]\n\nimporter=\"" << p_importer.utf8() << "\"\ntype=\"" << p_type.utf8()
													<< "\"\npath=\"" << p_imported.utf8() << "\"\n\n[deps]\n\nsource_file=\"" << p_source.utf8()
													<< "\"\ndest_files=[\"" << p_imported.utf8() << "\"]\nsource_md5=\"" << digest(bytes) << "\"\n";
	}
}
