// What the baker tests share: the libraries started for one test, a source
// pack in a fresh temporary folder with its own file system, object context
// and cookery over it, the bake log captured in a file, and message texts.
#pragma once

#include "RivudIrede_Classes.h"
#include "RivudIrede_Cookery.h"
#include "RivudIrede_BakeLog.h"

#include "kr_file_controller.h"
#include "kr_message_stream.h"
#include "kr_resources.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace QwBakerTest
{
	using namespace Flarewisp;

	// The DejaVu faces of Debian's fonts-dejavu-core, and the cut fixtures.
	std::string	SystemFont(const char *name);			// "/usr/share/fonts/truetype/dejavu/<name>"
	std::string	FixtureFont(const char *name);			// tests/fixtures/fonts/<name>
	std::string	CorpusFont(const char *name);			// tests/fuzz/corpus/font_bake/<name>
	std::string	CorpusFolder(const char *name);			// tests/fuzz/corpus/<name>/
	std::string	ReadFile(const std::string &path);		// "" when missing
	bool		FileExists(const std::string &path);
	void		WriteFile(const std::string &path, const std::string &bytes);	// creates the folders
	// Sets the file's modification (and access) time, seconds since 1970.
	void		SetFileTime(const std::string &path, long long seconds);

	inline std::string	Text(CStringView v) { return v.Empty() ? std::string() : std::string(v.Data(), v.Length()); }

	// Image descriptors load their textures through the resources of their
	// context: the imaging library's handler serves them, once it has started.
	void	ServeImages(CResourceManager &resources);

	// A file name with its extension replaced by ".qwb".
	CString	BakedEffectName(void *, const CString &fileName);

	// "E:", "W:" or "I:" and the text, in order.
	std::vector<std::string>	Messages(const CMessageStream &messages);

	// Base objects, the particles library and the baker's classes, for one test.
	class CBakerLibraries
	{
	public:
		CBakerLibraries();
		~CBakerLibraries();
		bool	m_Ok = false;
	};

	// The bake log's file for the lifetime of the object.
	class CBakeLogFile
	{
	public:
		CBakeLogFile();
		~CBakeLogFile();
		std::string	Text() const { return ReadFile(m_Path); }
		void		Clear();

	private:
		std::string	m_Path;
	};

	// A pack in <root>/pack, mounted as the only pack of a C-library file
	// system, an object context over it and a cookery using the context.
	// Targets are added by the test; their folders go below <root>/out.
	class CBakeWorld
	{
	public:
		// Over the given file system (a test double), or a plain one.
		explicit CBakeWorld(std::unique_ptr<CFileSystem_LibC> fileSystem = nullptr);
		~CBakeWorld();

		const std::string	&Root() const { return m_Root; }
		std::string			PackPath(const std::string &virtualPath) const { return m_Root + "/pack/" + virtualPath; }
		std::string			OutPath(const std::string &target, const std::string &relative = std::string()) const;
		void				Write(const std::string &virtualPath, const std::string &bytes) { WriteFile(PackPath(virtualPath), bytes); }
		// A ".qwcf" text of configurations: objects written "<Class>\n{\n<fields>}\n" (UIDs given in order).
		void				WriteConfigs(const std::string &virtualPath, const std::vector<std::pair<std::string, std::string>> &objects);

		// Adds a target whose output folder is OutPath(name).
		void				AddTarget(const char *name);
		// Turns the cookery on ("Config/RivudIrede.qwcf" of the pack, or an
		// empty one in memory) and adds the ovens of `kinds` ("copy", "audio",
		// "material", "font", "hbo" for "qwan" and "qwsa", "particle" for
		// "qwfx" baked as ".qwb", "texture" for the editor's image extensions
		// and "qwtx", "atlas" for "qwat", "vectorfield" for "fga" and "qwvx"), each for
		// its extensions.
		bool				Start(std::initializer_list<const char*> kinds);

		CCookery			&Cookery() { return *m_Cookery; }
		HBO::CContext		&Context() { return *m_Context; }
		IFileSystem			&FileSystem() { return *m_FileSystem; }
		CResourceManager	&Resources() { return *m_Resources; }
		bool				Bake(const char *path, CMessageStream &messages) { return m_Cookery->BakeAsset(CString(path), messages); }

	private:
		std::string							m_Root;
		std::unique_ptr<CFileSystem_LibC>	m_FileSystem;
		std::unique_ptr<CResourceManager>	m_Resources;
		std::unique_ptr<HBO::CContext>		m_Context;
		std::unique_ptr<CCookery>			m_Cookery;
	};
}
