// Sparse morph targets: copies of stored differentials and the difference of
// a morphed vertex stream against its source.
#include "ge_sparse_morph.h"
#include "ge_revududuzu.h"
#include "ge_vertex_semantics.h"

#include "kr_log.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// morphed - source of one element's components; true when it changed.
		template<typename T>
		bool	Difference(const u8 *m, const u8 *s, u8 *out, u32 components)
		{
			bool	changed = false;
			for (u32 k = 0; k < components; ++k)
			{
				// The components go through locals with memcpy because stream bytes need not be
				// aligned for T.
				T	a, b;
				memcpy(&a, m + k * sizeof(T), sizeof(T));
				memcpy(&b, s + k * sizeof(T), sizeof(T));
				// For u8, 3 - 5 is stored as 254, and adding 254 to the source value 5 wraps back
				// to 3.
				const T	d = T(a - b);		// integers wrap at their width
				changed |= a != b;
				memcpy(out + k * sizeof(T), &d, sizeof(T));
			}
			return changed;
		}

		// Floats are compared exactly, with no tolerance, so even a tiny difference makes the
		// vertex part of the morph.
		template<>
		bool	Difference<float>(const u8 *m, const u8 *s, u8 *out, u32 components)
		{
			bool	changed = false;
			for (u32 k = 0; k < components; ++k)
			{
				float	a, b;
				memcpy(&a, m + k * 4, 4);
				memcpy(&b, s + k * 4, 4);
				const float	d = a - b;
				changed |= d != 0.0f;
				memcpy(out + k * 4, &d, 4);
			}
			return changed;
		}

		typedef bool	(*FDifference)(const u8 *m, const u8 *s, u8 *out, u32 components);

		// Chooses by component width: wrapping integers of 1, 2 or 4 bytes, and float for the
		// remaining types. Compute calls the result once per vertex and stream.
		FDifference	DifferenceKernel(u32 code)
		{
			switch (VertexStreamCode::FormatType(code))
			{
			case 0: case 1:	return &Difference<u8>;
			case 2: case 3: case 6:	return &Difference<u16>;		// half floats as 16-bit patterns
			case 4: case 5:	return &Difference<u32>;
			default:		return &Difference<float>;
			}
		}
	}

	CSparseMorph::~CSparseMorph() = default;

	// Wraps differentials that are already sparse. Entry i of indirections belongs to differential
	// vertex i, which is why both counts must agree.
	TRefPtr<CSparseMorph>	CSparseMorph::Create(const CString &name, const CMeshVStream &differential, TMemoryView<const u32> indirections)
	{
		if (differential.VertexCount() != indirections.Count())
		{
			CLog::Log(LogLevel_Error, Revududuzu::MeshDeformersLogClass(),
					  "Mismatching vertex count for differential (%d) and indirections (%d). cannot initialize sparse differential",
					  differential.VertexCount(), indirections.Count());
			return nullptr;
		}
		TRefPtr<CSparseMorph>	morph = Mem::New<CSparseMorph>(name);
		if (morph == nullptr)
			return nullptr;
		static_cast<CMeshVStream&>(*morph) = differential;
		// The vertex count is compared after the assignment to catch a stream copy that came out
		// short. Returning null releases the morph through its reference.
		if (morph->VertexCount() != differential.VertexCount() || !morph->m_Indirections.Copy(indirections))
			return nullptr;
		return morph;
	}

	// Builds the differential stream by stream. A source vertex gets a slot when a stream first
	// shows a change, and table remembers that slot for later streams. If vertices 1 and 4 change
	// in the first stream and 2 in the second, the slots are 0, 1 and 2 and m_Indirections ends as
	// 1, 4, 2, so it is not sorted by vertex.
	TRefPtr<CSparseMorph>	CSparseMorph::Compute(const CString &name, const CMeshVStream &source, const CMeshVStream &morphed)
	{
		const u32	vertexCount = source.VertexCount();
		if (vertexCount != morphed.VertexCount())
		{
			CLog::Log(LogLevel_Error, Revududuzu::MeshDeformersLogClass(),
					  "Mismatching vertex count for source (%d) and morphed (%d) verts: cannot compute sparse differential.",
					  vertexCount, morphed.VertexCount());
			return nullptr;
		}
		TRefPtr<CSparseMorph>	morph = Mem::New<CSparseMorph>(name);
		if (morph == nullptr)
			return nullptr;
		SVertexDeclaration	common;
		if (!source.m_Descriptor.Intersect(morphed.m_Descriptor, common))
			return nullptr;
		// Only a warning: the morph keeps the streams both declarations share, and the extra ones
		// of the morphed mesh are left out.
		if (common != morphed.m_Descriptor)
			CLog::Log(LogLevel_Warning, Revududuzu::MeshDeformersLogClass(), "The morph vertex declaration contains items not present in the source declaration.");
		if (!morph->Reformat(common, false))
			return nullptr;

		// Differential vertex of every source vertex.
		TArray<u32>	scratch;
		if (!scratch.Resize(vertexCount))
			return nullptr;
		u32	*table = scratch.Data();
		for (u32 i = 0; i < vertexCount; ++i)
			table[i] = kInvalidIndex;

		for (u32 k = 0; k < common.Count(); ++k)
		{
			const u32	code = common.Code(k);
			const u32	ordinal = VertexStreamCode::Semantic(code);
			// Stream k of the common declaration can sit at another position in either mesh, so
			// both are looked up again by semantic.
			const u32	mStream = morphed.m_Descriptor.FindStream(ordinal);
			const u32	sStream = source.m_Descriptor.FindStream(ordinal);
			const u32	sCode = source.m_Descriptor.Code(sStream);
			// Sharing a semantic is not enough. The kernel reads both sides with one component
			// type and count, and a mismatch would misread the source.
			if (VertexStreamCode::FormatType(sCode) != VertexStreamCode::FormatType(code) ||
				VertexStreamCode::ComponentCount(sCode) != VertexStreamCode::ComponentCount(code))
			{
				CLog::Log(LogLevel_Error, Revududuzu::MeshDeformersLogClass(),
						  "Stream type differs between source and morph mesh at ordinal %d (\"%s\" semantic)",
						  ordinal, VertexSemantics::Name(ordinal).Str());
				return nullptr;
			}
			u32	mStride = 0, sStride = 0, n = 0;
			const u8	*m = morphed.StreamData(mStream, mStride, n);
			const u8	*s = source.StreamData(sStream, sStride, n);
			// A stream without data on either side contributes no changes.
			if (m == nullptr || s == nullptr)
				continue;
			const FDifference	kernel = DifferenceKernel(code);
			const u32			components = VertexStreamCode::ComponentCount(code);
			// Room for four components of 4 bytes.
			u8					d[16];
			for (u32 i = 0; i < vertexCount; ++i)
			{
				const bool	changed = kernel(m + u64(i) * mStride, s + u64(i) * sStride, d, components);
				// Once a vertex has a slot, its difference is written for each later stream, even
				// when that difference is zero. Without a slot, an unchanged vertex stays out.
				if (table[i] == kInvalidIndex)
				{
					if (!changed)
						continue;
					const u32	j = morph->VertexCount();
					// Space for the new vertex is reserved before the count is raised, and table
					// is set only after both, so it names no slot that failed to grow.
					if (!morph->ReserveGrow(j + 1))
						break;		// this stream's remaining vertices keep no difference
					morph->m_Descriptor.SetVertexCount(j + 1);
					table[i] = j;
				}
				u32	stride = 0, count = 0;
				// The address is fetched for every write because growing the morph may have moved
				// its storage.
				u8	*out = morph->StreamData(k, stride, count);
				memcpy(out + u64(table[i]) * stride, d, components * VertexStreamCode::ComponentSize(code));
			}
		}
		if (!morph->m_Indirections.Resize(morph->VertexCount()))
			return nullptr;
		// Inverts table: slot table[i] gets source vertex i. Each slot was handed out to one
		// vertex, so all entries are filled.
		for (u32 i = 0; i < vertexCount; ++i)
			if (table[i] != kInvalidIndex)
				morph->m_Indirections[table[i]] = i;
		return morph;
	}
}
