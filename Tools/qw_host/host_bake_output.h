// Where the host's bake writes (host_bake.h): what an output may be, whether
// the bake would play there as its source plays, and the staging folder the
// bake is written into before it takes the output's place.
//
// A bake replaces only a bake: an output that is the source, a folder, no
// regular file, below a file, or an existing file that is not a bake (a
// source, a material, a file an effect reads) is refused before anything is
// written. Its play runs under the pack that holds the output
// (CEffectFolder::FindPack); when that is not its source's pack, the bake
// is refused if that pack's project sets another frame or unit (a runtime
// refuses a bake of another frame, and rescales distances under another
// unit), or if it lacks a file the bake reads at run time that its source's
// pack holds (an atlas, a font, an image ... by pack path). Refusals exit 1
// with the reason on the error stream; nothing of the bake is left.
#pragma once

#include "host_effect_file.h"

#include "kr_containers_array.h"
#include "kr_string.h"

#include <cstdio>

namespace QwHost
{
	using namespace Flarewisp;

	// False, with the reason on `errors`, when a bake of `source` may not
	// write `output` (as given).
	bool	CheckBakeOutput(const char *source, const char *output, FILE *errors);

	// False, with the reason on `errors`, when the bake written at `output`,
	// played under `played`, would not play under the settings its source is
	// baked under (`folder`, open).
	bool	CheckPlayedSettings(const char *output, const CEffectFolder &folder, const SEffectPack &played, FILE *errors);

	// False, with the reason on `errors`, when the bake in `bytes` (named
	// `name`) reads at run time a file that `played` lacks and its source's
	// pack (`folder`, open) holds, or when it does not load.
	bool	CheckPlayedFiles(const char *output, const TArray<u8> &bytes, const CString &name, const CEffectFolder &folder, const SEffectPack &played,
							 FILE *errors);

	// A hidden folder beside the output (".<name>.XXXXXX", made with the
	// output's missing folders), which the bake writes into, renamed into
	// the output's place by Commit. The destructor removes it, and, when
	// nothing was committed, the folders it made.
	class CBakeStaging : public CNonCopyable
	{
	public:
		~CBakeStaging();

		// False, with the reason on `errors`, when the folders cannot be made.
		bool	Setup(const CString &outFolder, const CString &outName, FILE *errors);
		const CString	&Folder() const { return m_Staging; }
		CString			File() const { return m_Staging + "/" + m_Name; }
		// The staged file moved to `outPath`, replacing a bake there at once.
		bool	Commit(const char *outPath, FILE *errors);

	private:
		CString				m_Staging;
		CString				m_Name;
		TArray<CString>		m_Made;		// the output's folders made, outermost first
		bool				m_Committed = false;
	};
}
