// CSparseMorph: a sparse morph target, how a morphed version of a mesh
// differs from it. Only the vertices that change are kept: the morph is a
// vertex stream of differences (morphed - source, stream by stream) and, per
// kept vertex, the index of the source vertex it belongs to.
//
// Integer streams (and half floats, as their 16-bit patterns) subtract with
// wrap-around at their width; F32 streams subtract as floats. A vertex first
// found changed in a later stream reads 0 in the earlier ones.
//
// Immutable once created and shared through TRefPtr; failures are logged
// under "Revududuzu|MeshDeformers" and give null.
#pragma once

#include "ge_mesh_vstream.h"
#include "kr_containers_array.h"
#include "kr_refcounter.h"
#include "kr_string.h"

namespace Flarewisp
{
	// The counted base comes first: the last release frees the object through
	// that base's address, which must be the allocation's.
	class CSparseMorph : public CRefCountedObject, public CMeshVStream
	{
	public:
		// A copy of a stored differential and its indirections (one per
		// differential vertex); null (logged) when the counts differ.
		static TRefPtr<CSparseMorph>	Create(const CString &name, const CMeshVStream &differential, TMemoryView<const u32> indirections);
		// The differences of `morphed` against `source` (same vertex count, else
		// null, logged). Streams of `morphed` the source lacks are ignored
		// (warned); a stream of another type or width than the source's fails.
		static TRefPtr<CSparseMorph>	Compute(const CString &name, const CMeshVStream &source, const CMeshVStream &morphed);

		explicit CSparseMorph(const CString &name) : m_Name(name) {}
		~CSparseMorph();

		const CString			&Name() const { return m_Name; }
		TMemoryView<const u32>	Indirections() const { return m_Indirections.View(); }
		const CMeshVStream		&Differential() const { return *this; }

	private:
		TArray<u32>	m_Indirections;
		CString		m_Name;
	};
	typedef TRefPtr<CSparseMorph>	PSparseMorph;
}
