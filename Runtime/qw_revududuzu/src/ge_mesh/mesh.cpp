// The runtime mesh: streams, summary values, copies, frame conversion.
#include "ge_mesh.h"
#include "ge_mesh_kdtree.h"
#include "ge_mesh_projection.h"
#include "ge_revududuzu.h"

#include <float.h>
#include <math.h>

#include "kr_log.h"
#include "kr_mem.h"
#include "kr_profiler_scope.h"
#include "mt_vector_ops.h"

namespace Flarewisp
{
	namespace
	{

		// The three floats are copied as bytes, so a vertex stream may put them at any alignment.
		// The index is not checked here; callers must keep it below the view's count.
		CFloat3	ReadFloat3(const TStridedMemoryView<const u8> &view, u32 i)
		{
			CFloat3	v;
			__builtin_memcpy(v.Data(), &view[i], 12);
			return v;
		}

		// Empties the slot before deleting, so a later load finds null and not the freed table.
		// Whoever loaded the pointer earlier must be done with it.
		void	FreeTable(std::atomic<CProbabilityFunction1D_O1*> &slot)
		{
			Mem::Delete(slot.exchange(nullptr, std::memory_order_acq_rel));
		}

		// Returns a new table that the caller owns, or null when there is no source or the
		// allocation fails.
		CProbabilityFunction1D_O1	*CopyTable(const CProbabilityFunction1D_O1 *src)
		{
			if (src == nullptr)
				return nullptr;
			CProbabilityFunction1D_O1	*copy = Mem::New<CProbabilityFunction1D_O1>();
			if (copy != nullptr)
				copy->CopyFrom(*src);		// a failed entry copy keeps an empty table
			return copy;
		}

		// Views the first three floats of each element and steps by the whole element, so with a
		// four-float type the last float stays untouched. T must begin with three floats.
		template<typename T>
		TStridedMemoryView<CFloat3>	AsTriplets(TArray<T> &a)
		{
			return TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(a.Data()), a.Count(), sizeof(T));
		}
	}

	//----------------------------------------------------------------------------

	SMeshStreams::SMeshStreams(u32 indexSize, CMeshIStream::EPrimitive mode, const SVertexDeclaration &layout, bool interleaved)
	{
		m_IStream.SetPrimitive(mode);
		m_IStream.SetIndexSize(indexSize);
		m_VStream.Reformat(layout, interleaved);
	}

	SMeshStreams::SMeshStreams(u32 indexSize, CMeshIStream::EPrimitive mode, TMemoryView<const u32> codes, bool interleaved)
	{
		m_IStream.SetPrimitive(mode);
		m_IStream.SetIndexSize(indexSize);
		m_VStream.Reformat(codes, interleaved);
	}

	// Copies first and then swaps, so the old buffers are freed with the temporary at the end of
	// the block.
	SMeshStreams	&SMeshStreams::operator=(const SMeshStreams &other)
	{
		if (this != &other)
		{
			SMeshStreams	copy(other);
			Swap(copy);
		}
		return *this;
	}

	// No constructor or destructor runs during the exchange. A member that points into its own
	// object, or that is registered by address elsewhere, would break this.
	void	SMeshStreams::Swap(SMeshStreams &other)
	{
		// Both members are plain owners of their buffers: exchange them whole.
		alignas(SMeshStreams) unsigned char	tmp[sizeof(SMeshStreams)];
		__builtin_memcpy(tmp, static_cast<void*>(this), sizeof(SMeshStreams));
		__builtin_memcpy(static_cast<void*>(this), static_cast<void*>(&other), sizeof(SMeshStreams));
		__builtin_memcpy(static_cast<void*>(&other), tmp, sizeof(SMeshStreams));
	}

	// Vertices go in first because the index they start at is needed to offset the other mesh's
	// indices. A source without indices still succeeds and returns that start.
	u32		SMeshStreams::Append(const SMeshStreams &other)
	{
		const u32	first = m_VStream.Append(other.m_VStream);
		if (first == kInvalidIndex)
			return kInvalidIndex;
		if (other.m_IStream.Count() != 0 && m_IStream.AppendStream(other.m_IStream, first) == kInvalidIndex)
			return kInvalidIndex;
		return first;
	}

	u32		SMeshStreams::Append(const SMeshStreams &other, const CFloat4x4 &transform)
	{
		const u32	first = m_VStream.AppendTransformed(other.m_VStream, transform);
		if (first == kInvalidIndex)
			return kInvalidIndex;
		if (other.m_IStream.Count() != 0 && m_IStream.AppendStream(other.m_IStream, first) == kInvalidIndex)
			return kInvalidIndex;
		return first;
	}

	// Gives an empty view when the semantic is missing or stored in another format. A non-empty
	// view therefore has the requested format, which is what lets callers cast its bytes to float
	// vectors.
	TStridedMemoryView<const u8>	SMeshStreams::BuiltinStream(u32 semantic, u32 format) const
	{
		const u32	stream = m_VStream.m_Descriptor.FindStream(semantic);
		if (stream == g_InvalidVertexStreamIndex || (m_VStream.m_Descriptor.Code(stream) & VertexStreamCode::kFormatMask) != format)
			return TStridedMemoryView<const u8>();
		u32	stride = 0, count = 0;
		const u8	*data = m_VStream.StreamData(stream, stride, count);
		return TStridedMemoryView<const u8>(data, count, stride);
	}

	// Casting const away is legitimate because this overload runs on a non-const object; the
	// lookup itself stays in one place.
	TStridedMemoryView<u8>	SMeshStreams::BuiltinStream(u32 semantic, u32 format)
	{
		const TStridedMemoryView<const u8>	v = static_cast<const SMeshStreams*>(this)->BuiltinStream(semantic, format);
		return TStridedMemoryView<u8>(const_cast<u8*>(v.Data()), v.Count(), v.Stride());
	}

	//----------------------------------------------------------------------------

	CMeshNew::CMeshNew() = default;

	CMeshNew::CMeshNew(const SMeshStreams &streams)
	:	m_Streams(streams)
	{
		RebuildBounds();
		if (m_Streams.VertexCount() != 0)
			RecomputeSurfaceAndVolume();
	}

	CMeshNew::~CMeshNew()
	{
		ReleaseDerivedStructs();
	}

	// Takes ownership of the table and deletes the previous one. Passing the table that is already
	// set would delete it while it stays in the slot; SetTetrahedronTable, SetKdTree and
	// SetProjection work the same way.
	void	CMeshNew::SetSurfaceTable(CProbabilityFunction1D_O1 *table)
	{
		Mem::Delete(m_SurfaceTable.exchange(table, std::memory_order_acq_rel));
	}

	void	CMeshNew::SetTetrahedronTable(CProbabilityFunction1D_O1 *table)
	{
		Mem::Delete(m_TetrahedronTable.exchange(table, std::memory_order_acq_rel));
	}

	// Both arrays are copied to temporaries before either member changes, so a failed copy leaves
	// the old indices and weights matching each other.
	bool	CMeshNew::SetTetrahedra(TMemoryView<const u32> indices, TMemoryView<const SWeightedVertex> weighted)
	{
		TArray<u32>				t;
		TArray<SWeightedVertex>	w;
		if (!t.Copy(indices) || !w.Copy(weighted))
			return false;
		m_Tetrahedra = std::move(t);
		m_WeightedVertices = std::move(w);
		return true;
	}

	// Drops what was built from the streams but keeps the streams, bounds, area and volume.
	// Retired trees are owned by the mesh as well and are freed here. No lock is taken, so nobody
	// may still be using these structures.
	void	CMeshNew::ReleaseDerivedStructs()
	{
		FreeTable(m_SurfaceTable);
		FreeTable(m_TetrahedronTable);
		Mem::Delete(m_UVAccel.exchange(nullptr, std::memory_order_acq_rel));
		m_Tetrahedra.Clean();
		m_WeightedPositions.Clean();
		m_WeightedNormals.Clean();
		m_WeightedVelocities.Clean();
		m_WeightedColors.Clean();
		m_WeightedVertices.Clean();
		SetKdTree(nullptr);
		for (CMeshKdTree *tree : m_RetiredKdTrees)
			Mem::Delete(tree);
		m_RetiredKdTrees.Clean();
		DestroyTraceRecorder();
		SetProjection(nullptr);
	}

	void	CMeshNew::SetProjection(CMeshProjection *projection)
	{
		Mem::Delete(m_Projection.exchange(projection, std::memory_order_acq_rel));
	}

	void	CMeshNew::SetKdTree(CMeshKdTree *tree)
	{
		Mem::Delete(m_KdTree.exchange(tree, std::memory_order_acq_rel));
	}

	// Repeated calls return the same recorder, which the mesh owns until DestroyTraceRecorder. The
	// result is null if the allocation fails.
	CKdTreeTraceRecorder	*CMeshNew::CreateTraceRecorder()
	{
		CKdTreeTraceRecorder	*r = TraceRecorder();
		if (r == nullptr)
		{
			r = Mem::New<CKdTreeTraceRecorder>();
			m_TraceRecorder.store(r, std::memory_order_release);
		}
		return r;
	}

	void	CMeshNew::DestroyTraceRecorder()
	{
		Mem::Delete(m_TraceRecorder.exchange(nullptr, std::memory_order_acq_rel));
	}

	// Self-copy must leave early, since the release below would destroy the source's own data.
	// Weighted positions, normals, velocities and colours, the projection and the trace recorder
	// are cleared and not copied.
	bool	CMeshNew::CopyFrom(const CMeshNew &src)
	{
		if (&src == this)
			return true;
		ReleaseDerivedStructs();
		m_Bounds = src.m_Bounds;
		m_Streams = src.m_Streams;
		m_SurfaceArea = src.m_SurfaceArea;
		m_Volume = src.m_Volume;
		SetSurfaceTable(CopyTable(src.SurfaceTable()));
		if (src.TetrahedronTable() != nullptr)
		{
			m_Tetrahedra.Copy(src.m_Tetrahedra);
			m_WeightedVertices.Copy(src.m_WeightedVertices);
			SetTetrahedronTable(CopyTable(src.TetrahedronTable()));
		}
		// The tree is copied after the streams because it is given this mesh's own streams, not
		// the source's. A tree that fails to copy is deleted, so the mesh ends up with none.
		if (const CMeshKdTree *srcTree = src.KdTree())
		{
			CMeshKdTree	*tree = Mem::New<CMeshKdTree>();
			if (tree != nullptr && !tree->CopyFrom(*srcTree, m_Streams, nullptr))
			{
				Mem::Delete(tree);
				tree = nullptr;
			}
			SetKdTree(tree);
		}
		// The stream and array copies above report no failure, so the counts are compared instead.
		// A table or tree that could not be copied does not change the result.
		return m_Streams.VertexCount() == src.m_Streams.VertexCount() &&
			   m_Streams.m_IStream.PrimitiveCount() == src.m_Streams.m_IStream.PrimitiveCount() &&
			   m_Tetrahedra.Count() == src.m_Tetrahedra.Count() &&
			   m_WeightedVertices.Count() == src.m_WeightedVertices.Count();
	}

	void	CMeshNew::RebuildBounds()
	{
		const TStridedMemoryView<const u8>	positions = static_cast<const SMeshStreams&>(m_Streams).BuiltinStream(VertexSemantic_Position, SVertexDeclaration::Format_F32x3);
		if (positions.Count() == 0)
		{
			// Without readable positions the box collapses to the origin, so the inverted start
			// box below never escapes.
			m_Bounds = CAABB(CFloat3(0.0f), CFloat3(0.0f));
			return;
		}
		m_Bounds = CAABB(CFloat3(FLT_MAX), CFloat3(-FLT_MAX));
		CAABB::ExtendWithPoints(m_Bounds, TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(positions.Data()), positions.Count(), positions.Stride()));
	}

	// Adds up, per triangle, the area and the signed volume of the tetrahedron it forms with the
	// origin. On a closed, evenly wound mesh the parts outside cancel. For the tetrahedron with
	// corners at the origin and at 1 on each axis, the three faces through the origin give 0 and
	// the slanted one gives 1, so the volume is 1/6.
	void	CMeshNew::ComputeSurfaceAndVolume(const SMeshStreams &streams, float &outArea, float &outVolume)
	{
		outArea = 0.0f;
		outVolume = 0.0f;
		const TStridedMemoryView<const u8>	positions = streams.BuiltinStream(VertexSemantic_Position, SVertexDeclaration::Format_F32x3);
		const CMeshIStream	&indices = streams.m_IStream;
		if (positions.Count() == 0 || indices.Count() == 0)
			return;
		if (indices.MaxIndex() >= positions.Count())
		{
			CLog::Log(LogLevel_Error, Revududuzu::MeshLogClass(), "mesh index %u is beyond its %u vertices: no triangles counted", indices.MaxIndex(), positions.Count());
			return;
		}
		const bool	strip = indices.Primitive() == CMeshIStream::TriangleStrip;
		// A strip of 5 indices has 3 triangles; a list of 7 has 2 and ignores the last index. The
		// check for 3 keeps a strip of one index from wrapping around to billions.
		const u32	triangles = strip ? (indices.Count() >= 3 ? indices.Count() - 2 : 0) : indices.Count() / 3;
		float		area = 0.0f;
		float		volume = 0.0f;
		for (u32 t = 0; t < triangles; ++t)
		{
			const u32	first = strip ? t : 3 * t;
			u32			i1 = indices.Index(first + 1), i2 = indices.Index(first + 2);
			// Area is the same for either winding, but volume terms with mixed signs would cancel
			// wrongly.
			if (strip && (t & 1) != 0)
			{
				const u32	swap = i1;		// odd strip triangles turn the other way
				i1 = i2;
				i2 = swap;
			}
			const CFloat3	p0 = ReadFloat3(positions, indices.Index(first));
			const CFloat3	p1 = ReadFloat3(positions, i1);
			const CFloat3	p2 = ReadFloat3(positions, i2);
			area += Cross(p2 - p0, p1 - p0).Length();
			volume += Dot(p0, Cross(p1, p2));
		}
		outArea = 0.5f * area;
		// The sign only tells which way the triangles are wound, so it is dropped.
		outVolume = fabsf(volume) * 0.16666667f;
	}

	// A negative area or volume means not known yet; a value already known is kept. After a change
	// to the streams, the old values stay until they are set negative again.
	void	CMeshNew::RecomputeSurfaceAndVolume()
	{
		if (m_Streams.VertexCount() == 0 || (m_SurfaceArea >= 0.0f && m_Volume >= 0.0f))
			return;
		float	area, volume;
		ComputeSurfaceAndVolume(m_Streams, area, volume);
		if (m_SurfaceArea < 0.0f)
			m_SurfaceArea = area;
		if (m_Volume < 0.0f)
			m_Volume = volume;
	}

	//----------------------------------------------------------------------------

	template<typename TFrame>
	void	CMeshNew::_Convert(const TFrame &from, const TFrame &to, bool flipHandedness)
	{
		// Held until the end, so the tree stays locked while the streams it is converted against
		// change. The projection lock is taken inside this one; code needing both must keep that
		// order.
		CCriticalSectionScope	lock(m_KdTreeLock);
		{
			QW_PROFILE_SCOPE("VertexStreams");
			const u32	semantics[3] = { VertexSemantic_Position, VertexSemantic_Normal, VertexSemantic_Tangent };
			for (u32 s : semantics)
			{
				// Tangents have four floats, but the cast below exposes the first three, so the
				// fourth keeps its value.
				const TStridedMemoryView<u8>	v = m_Streams.BuiltinStream(s, s == VertexSemantic_Tangent ? SVertexDeclaration::Format_F32x4 : SVertexDeclaration::Format_F32x3);
				if (v.Count() != 0)
					CCoordinateFrame::TransposeFrame(from, to, TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(v.Data()), v.Count(), v.Stride()));
			}
			CCoordinateFrame::TransposeFrame(from, to, AsTriplets(m_WeightedPositions));
			CCoordinateFrame::TransposeFrame(from, to, AsTriplets(m_WeightedNormals));
			CCoordinateFrame::TransposeFrame(from, to, AsTriplets(m_WeightedVelocities));
		}
		// Changing handedness mirrors the mesh, which would turn each triangle's facing around
		// unless the index order is flipped too.
		if (flipHandedness)
		{
			CMeshIStream	&istream = m_Streams.m_IStream;
			CMeshIStream::FlipHandedness(istream.RawData(), istream.Count(), istream.IndexSize(), istream.Primitive());
		}
		const CFloat3	a = CCoordinateFrame::TransposeVector(from, to, m_Bounds.m_Min);
		const CFloat3	b = CCoordinateFrame::TransposeVector(from, to, m_Bounds.m_Max);
		// A negated axis swaps the ends of its range: -1 to 3 becomes 1 and -3, which must be
		// sorted to -3 and 1.
		for (u32 k = 0; k < 3; ++k)
		{
			m_Bounds.m_Min[k] = a[k] < b[k] ? a[k] : b[k];
			m_Bounds.m_Max[k] = a[k] < b[k] ? b[k] : a[k];
		}
		// Tree and projection come last because they are handed the already converted streams and
		// mesh.
		if (CMeshKdTree *tree = m_KdTree.load(std::memory_order_acquire))
			tree->ConvertToCoordinateSystem(from, to, m_Streams);
		CCriticalSectionScope	projectionLock(m_ProjectionLock);
		if (CMeshProjection *projection = m_Projection.load(std::memory_order_acquire))
			projection->ConvertToCoordinateSystem(from, to, *this);
	}

	void	CMeshNew::ConvertToCoordinateSystem(ECoordinateFrame from, ECoordinateFrame to)
	{
		if (from == to)
			return;
		const SAxisSystem	a = CCoordinateFrame::AxisSystemOf(from), b = CCoordinateFrame::AxisSystemOf(to);
		// Two different frame names may describe the same axes, and then there is nothing to
		// convert.
		if (a == b)
			return;
		_Convert(from, to, CCoordinateFrame::IsAxisPositive(from) != CCoordinateFrame::IsAxisPositive(to));
	}

	void	CMeshNew::ConvertToCoordinateSystem(const SAxisSystem &from, const SAxisSystem &to)
	{
		// An invalid axis system leaves the mesh unchanged, without any report.
		if (from == to || !from.Valid() || !to.Valid())
			return;
		_Convert(from, to, CCoordinateFrame::IsRightHanded(from) != CCoordinateFrame::IsRightHanded(to));
	}
}
