/*
 * Gathers an effect's dependency paths through a callback, stamps each file's bytes, and compares
 * two such lists. A file that can't be read still gets an entry, marked unread, so its later
 * appearance counts as a change.
 */
#include "qw_dependency_stamps.h"

#include "ps_effect.h"
#include "ps_effect_dependencies.h"
#include "kr_file.h"
#include "kr_mem.h"

namespace Flarewisp
{
	namespace
	{
		struct SGather
		{
			TArray<CString>		*m_Paths;

			bool	Add(const SResourceDependency &record)
			{
				// One entry per path keeps the counts that Differs compares meaningful.
				if (record.m_Type != SResourceDependency::Type_Material && !record.m_Path.Empty() && !m_Paths->Contains(record.m_Path))
					m_Paths->PushBack(record.m_Path);		// out of memory: that file is simply not watched
				return true;
			}
		};
	}

	void	QWDependencyStamps::Stamp(const CParticleEffect &effect)
	{
		m_Stamps.Clear();
		TArray<CString>	paths;
		SGather			gather{ &paths };
		effect.GatherResourceDependencies(TResourceDependencyCallback::Bind<SGather, &SGather::Add>(&gather));
		for (const CString &path : paths)
			_Add(path);
		// Set even when no path was gathered, which tells an effect without dependencies from one
		// never stamped.
		m_Stamped = true;
	}

	bool	QWDependencyStamps::_Add(const CString &path)
	{
		SStamp	stamp;
		stamp.m_Path = path;
		if (IFileSystem *fileSystem = File::DefaultFileSystem())
		{
			u32	size = 0;
			if (u8 *bytes = fileSystem->Bufferize(path, &size, false))
			{
				stamp.m_Read = true;
				stamp.m_Bytes = CBaseObjectFile::SSourceStamp::Of(bytes, size);
				Mem::_RawFree(bytes);
			}
		}
		return m_Stamps.PushBack(static_cast<SStamp&&>(stamp)) != kInvalidIndex;
	}

	bool	QWDependencyStamps::Differs(const QWDependencyStamps &earlier, TArray<CString> &outChanged) const
	{
		bool	differs = false;
		for (const SStamp &now : m_Stamps)
		{
			// Matched by content, not position, so a reordered list is no change.
			bool	same = false;
			for (const SStamp &then : earlier.m_Stamps)
				same |= now == then;
			if (!same)
			{
				differs = true;
				outChanged.PushBack(now.m_Path);
			}
		}
		// A file watched then and not now (one the list could not hold) is no
		// longer known to be the same.
		differs |= earlier.m_Stamps.Count() != m_Stamps.Count();
		// Earlier {a, b} against now {a}, a unchanged: true, though outChanged gains nothing.
		return differs;
	}
}
