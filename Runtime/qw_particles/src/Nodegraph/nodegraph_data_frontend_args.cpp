// The portal queries' copies and the descriptor build arguments: their
// copy, comparison and range table.
#include "ps_nodegraph_frontend_args.h"

#include <cstring>

namespace Flarewisp
{
	namespace Nodegraph
	{
		bool	SPinInputDigest::operator==(const SPinInputDigest &o) const
		{
			// The id and type are compared first, so the digest bytes are read only when both
			// match.
			return m_NameId == o.m_NameId && m_Type == o.m_Type && memcmp(m_Digest, o.m_Digest, sizeof(m_Digest)) == 0;
		}

		// All or nothing: the two lists, whose copying can fail, go into locals first, and members
		// change only once both have succeeded.
		bool	SPortalBuildQuery::CopyFrom(const SPortalBuildQuery &other)
		{
			if (this == &other)
				return true;
			TSmallArray<u64, 3>		path;
			TArray<SEventEntry>		events;
			if (!path.CopyFrom(other.m_Path) || !events.Copy(other.m_Events))
				return false;
			m_Name = other.m_Name;
			m_Portal = other.m_Portal;
			m_Words[0] = other.m_Words[0];
			m_Words[1] = other.m_Words[1];
			// The cast to an rvalue hands over the local's contents instead of copying the list a
			// second time.
			m_Path = static_cast<TSmallArray<u64, 3>&&>(path);
			m_Word2 = other.m_Word2;
			m_Word3 = other.m_Word3;
			m_Word4 = other.m_Word4;
			m_Word5 = other.m_Word5;
			m_Events = static_cast<TArray<SEventEntry>&&>(events);
			return true;
		}

		// dst is replaced only after every query has been copied. A failure leaves it as it was,
		// and src may even be a view of dst.
		bool	CopyPortalQueries(TArray<SPortalBuildQuery> &dst, TMemoryView<const SPortalBuildQuery> src)
		{
			TArray<SPortalBuildQuery>	copy;
			if (!copy.Resize(src.Count()))
				return false;
			for (u32 i = 0; i < src.Count(); ++i)
			{
				if (!copy[i].CopyFrom(src[i]))
					return false;
			}
			dst = static_cast<TArray<SPortalBuildQuery>&&>(copy);
			return true;
		}
	}

	namespace
	{
		// Order counts: {a, b} and {b, a} differ. Only operator== is used, so element types need
		// no other comparison.
		template<typename T>
		bool	SameList(const TArray<T> &a, const TArray<T> &b)
		{
			if (a.Count() != b.Count())
				return false;
			for (u32 i = 0; i < a.Count(); ++i)
			{
				if (!(a[i] == b[i]))
					return false;
			}
			return true;
		}

		// Events are copied one by one because CopyFrom can report a failure for each. dst is
		// untouched unless all succeed.
		bool	CopyEvents(TArray<SParticleDeclaration::SEvent> &dst, const TArray<SParticleDeclaration::SEvent> &src)
		{
			TArray<SParticleDeclaration::SEvent>	copy;
			if (!copy.Resize(src.Count()))
				return false;
			for (u32 i = 0; i < src.Count(); ++i)
			{
				if (!copy[i].CopyFrom(src[i]))
					return false;
			}
			dst = static_cast<TArray<SParticleDeclaration::SEvent>&&>(copy);
			return true;
		}
	}

	bool	SDescriptorBuildArgs::CopyFrom(const SDescriptorBuildArgs &o)
	{
		if (this == &o)
			return true;
		// Every list is copied aside first, so that a failure changes nothing.
		TArray<const CBaseObject*>				scopePath;
		TArray<SPinnedAttribute>				pinned;
		TArray<SParticleDeclaration::SEvent>	events;
		SParticleDeclaration::SEvent			spawn;
		TArray<SValueRange>						ranges;
		TArray<Nodegraph::SPinInputDigest>		digests;
		TArray<Nodegraph::SPortalBuildQuery>	queries;
		// The chain stops at the first copy that fails. The locals then release what they hold,
		// and this object keeps its old values.
		if (!scopePath.Copy(o.m_ScopePath) || !pinned.Copy(o.m_PinnedAttributes) || !CopyEvents(events, o.m_Events) ||
			!spawn.CopyFrom(o.m_SpawnEvent) || !ranges.Copy(o.m_Ranges) || !digests.Copy(o.m_PinDigests) ||
			!Nodegraph::CopyPortalQueries(queries, o.m_PortalQueries.View()))
			return false;
		SEffectBuildOptions	options(o.m_BuildOptions);
		// A copy constructor cannot return a failure, so a short tag list is the sign of one. If
		// the source has three tags and the copy has none, the call fails before any member
		// changes.
		if (options.m_BuildTags.Count() != o.m_BuildOptions.m_BuildTags.Count())
			return false;
		m_Graph = o.m_Graph;
		m_Track = o.m_Track;
		m_ScopePath = static_cast<TArray<const CBaseObject*>&&>(scopePath);
		m_BuildOptions = options;
		m_CompilerContext = o.m_CompilerContext;
		m_EmitDebugInfo = o.m_EmitDebugInfo;
		m_EmitIntrospection = o.m_EmitIntrospection;
		m_Events = static_cast<TArray<SParticleDeclaration::SEvent>&&>(events);
		m_SpawnEvent = static_cast<SParticleDeclaration::SEvent&&>(spawn);
		m_Ranges = static_cast<TArray<SValueRange>&&>(ranges);
		m_PinnedAttributes = static_cast<TArray<SPinnedAttribute>&&>(pinned);
		m_PinDigests = static_cast<TArray<Nodegraph::SPinInputDigest>&&>(digests);
		m_UnconnectedEventsMask = o.m_UnconnectedEventsMask;
		m_EnableSpatialLayers = o.m_EnableSpatialLayers;
		m_PortalQueries = static_cast<TArray<Nodegraph::SPortalBuildQuery>&&>(queries);
		return true;
	}

	// The graph is compared by pointer, so two graphs with equal contents still differ. Lists must
	// match in length and order.
	bool	SDescriptorBuildArgs::Equals(const SDescriptorBuildArgs &o) const
	{
		return m_Graph == o.m_Graph &&
			   m_Track == o.m_Track &&
			   SameList(m_ScopePath, o.m_ScopePath) &&
			   m_BuildOptions == o.m_BuildOptions &&
			   m_CompilerContext == o.m_CompilerContext &&
			   m_EmitDebugInfo == o.m_EmitDebugInfo &&
			   m_EmitIntrospection == o.m_EmitIntrospection &&
			   SameList(m_Events, o.m_Events) &&
			   m_SpawnEvent == o.m_SpawnEvent &&
			   SameList(m_Ranges, o.m_Ranges) &&
			   SameList(m_PinnedAttributes, o.m_PinnedAttributes) &&
			   SameList(m_PinDigests, o.m_PinDigests) &&
			   m_UnconnectedEventsMask == o.m_UnconnectedEventsMask &&
			   m_EnableSpatialLayers == o.m_EnableSpatialLayers;
	}

	// Equal ranges share one index. With the table {A, B}, asking for B returns 1 and adds
	// nothing, while a new C is appended and gets 2. Indices already handed out stay valid only
	// while entries are neither removed nor reordered.
	u32	SDescriptorBuildArgs::InternRange(const SValueRange &range)
	{
		const u32	found = m_Ranges.IndexOf(range);
		return found != kInvalidIndex ? found : m_Ranges.PushBack(range);
	}
}
