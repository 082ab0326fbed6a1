// What the host reads an effect from: the file itself, read whole after
// checking that it is a regular file (a folder, a FIFO, a device or a socket
// is refused before any read, so nothing blocks on a pipe without a writer),
// and its folder, mounted as a read-only pack of its own with an object
// context over the library's resource manager: the effect and the files it
// names (its materials) resolve inside that folder.
#pragma once

#include "kr_containers_array.h"
#include "kr_file.h"
#include "kr_string.h"

#include <cstdio>

namespace Flarewisp
{
	class CResourceManager;
	namespace HBO
	{
		class CContext;
	}
}

namespace QwHost
{
	using namespace Flarewisp;

	static constexpr u32	kMaxEffectBytes = 64u << 20;

	// True for a regular file; otherwise false with the reason on `errors`
	// ("cannot read", "is a folder", "is not a regular file").
	bool	CheckRegularFile(const char *path, FILE *errors);
	// The whole regular file, at most kMaxEffectBytes; false with the reason
	// on `errors`.
	bool	ReadEffectFile(const char *path, TArray<u8> &out, FILE *errors);

	class CEffectFolder : public CNonCopyable
	{
	public:
		~CEffectFolder();

		// Mounts the folder of `path` (closing what was open); false with the
		// reason on `errors`.
		bool	Open(const char *path, FILE *errors);
		// Unmounts the folder and drops its context.
		void	Close();

		CString				m_Name;			// the effect's path in the pack
		CString				m_Folder;		// the folder's absolute path
		PFilePack			m_Pack;
		CResourceManager	*m_Manager = nullptr;	// not owned
		HBO::CContext		*m_Context = nullptr;
	};
}
