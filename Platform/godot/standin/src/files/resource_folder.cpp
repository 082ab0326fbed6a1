// "res://" paths over the test's folder.
#include <fstream>
#include <sstream>

#include "standin/error_log.hpp"
#include "standin/files.hpp"

namespace standin
{
	namespace
	{
		struct Folder
		{
			std::mutex	lock;
			std::string	path;
		};

		Folder	&folder()
		{
			// Never deleted, so lock and path stay usable even for code that runs during static
			// destruction.
			static Folder	*f = new Folder();
			return *f;
		}
	}

	namespace ResourceFolder
	{
		void	set(const std::string &p_folder)
		{
			Folder	&f = folder();
			std::lock_guard<std::mutex>	guard(f.lock);
			f.path = p_folder;
		}

		std::string	get()
		{
			Folder	&f = folder();
			std::lock_guard<std::mutex>	guard(f.lock);
			return f.path;
		}

		bool	resolve(const String &p_path, std::string &r_system_path)
		{
			const std::string	path = p_path.utf8();
			const std::string	prefix = "res://";
			if (path.compare(0, prefix.size(), prefix) != 0)
				return false;
			const std::string	root = get();
			if (root.empty())
				return false;
			// Normalised component by component: ".." may not climb above the root.
			std::vector<std::string>	parts;
			std::stringstream			rest(path.substr(prefix.size()));
			std::string					part;
			while (std::getline(rest, part, '/'))
			{
				if (part.empty() || part == ".")
					continue;
				if (part == "..")
				{
					if (parts.empty())
						return false;
					parts.pop_back();
					continue;
				}
				parts.push_back(part);
			}
			r_system_path = root;
			for (const std::string &p : parts)
				r_system_path += "/" + p;
			return true;
		}

		bool	read_bytes(const String &p_path, std::string &r_bytes)
		{
			std::string	system;
			if (!resolve(p_path, system))
				return false;
			std::ifstream	file(system, std::ios::binary);
			// r_bytes is written only after a successful open, so a failed read leaves the
			// caller's value as it was.
			if (!file)
				return false;
			std::stringstream	bytes;
			bytes << file.rdbuf();
			r_bytes = bytes.str();
			return true;
		}

		bool	read_text(const String &p_path, String &r_text)
		{
			std::string	bytes;
			if (!read_bytes(p_path, bytes))
				return false;
			r_text = String(bytes);
			return true;
		}
	}
}
