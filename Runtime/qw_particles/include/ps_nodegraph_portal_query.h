// SPortalBuildQuery: a request, recorded by a layer's graph compile for each
// event-graph portal it meets, to expand the portal's event graph with some
// of the layer's events bound to it. Kept in the layer's build arguments and
// descriptor; the compile pass's sync job expands the queries once every
// layer of the pass is built.
//
// Two queries denote the same portal when they hold the same portal object.
// The words are carried unchanged into the pending query of the sync job.
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_containers_array.h"
#include "kr_containers_small_array.h"

namespace Flarewisp
{
	class CBaseObject;

	namespace Nodegraph
	{
		struct SPortalBuildQuery
		{
			struct SEventEntry
			{
				CString		m_Name;
				u32			m_EventIndex = kInvalidIndex;	// in the layer's declared events
			};

			CString					m_Name;
			const CBaseObject		*m_Portal = nullptr;
			u32						m_Words[2] = {};
			TSmallArray<u64, 3>		m_Path;			// the portal's path in the layer's graph (node handles)
			u32						m_Word2 = 0;
			u64						m_Word3 = 0;
			u32						m_Word4 = 0;
			u32						m_Word5 = 0;
			TArray<SEventEntry>		m_Events;

			SPortalBuildQuery() = default;
			SPortalBuildQuery(SPortalBuildQuery &&) = default;
			SPortalBuildQuery	&operator=(SPortalBuildQuery &&) = default;
			SPortalBuildQuery(const SPortalBuildQuery &) = delete;
			SPortalBuildQuery	&operator=(const SPortalBuildQuery &) = delete;

			// False when out of memory (this one is then left as it was).
			bool	CopyFrom(const SPortalBuildQuery &other);
		};

		// Replaces `dst` by copies of `src`; false (and `dst` unchanged) when
		// out of memory.
		bool	CopyPortalQueries(TArray<SPortalBuildQuery> &dst, TMemoryView<const SPortalBuildQuery> src);
	}
}
