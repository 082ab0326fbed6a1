/*
 * Formats a packed version as dotted decimal text; the longest, 7.31.63.262143, needs 15 bytes
 * with its terminator.
 */
#include "kr_kernel.h"
#include "kr_string.h"
#include "kr_string_format.h"

namespace Flarewisp
{
	CString	Kernel::FormatVersion(u32 version)
	{
		char	text[32];
		Strings::SNPrintf(text, sizeof(text), "%d.%d.%d.%d", int(VersionMajor(version)), int(VersionMinor(version)), int(VersionPatch(version)), int(VersionBuild(version)));
		return CString(text);
	}
}
