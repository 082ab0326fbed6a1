// CMeshNew's sampling structures on demand, its sampling sources and
// channel masks, and the mesh entry points of the samplers.
#include "ge_mesh.h"
#include "ge_revududuzu.h"
#include "ge_vertex_semantics.h"
#include "mesh_sampler_surface_internal.h"

#include <atomic>

#include "kr_log.h"
#include "kr_mem.h"
#include "kr_perf_monitor.h"

namespace Flarewisp
{
	namespace
	{
		// Connects a mesh to the surface, volume and UV samplers by gathering its streams into a
		// sampling source and building lookup structures on first use. The Ensure methods test an
		// atomic pointer without a lock; the Build methods test it again under a lock and publish
		// with release order, so a reader that finds a new structure sees it complete. Volume
		// building evaluates the weighted vertices before the tetrahedron table that measures
		// them. The SampleMesh functions build what is lacking, while the NoBuild variants use a
		// structure given by the caller.
		SStridedView	ViewOf(const TStridedMemoryView<const u8> &v) { return SStridedView(const_cast<u8*>(v.Data()), v.Count(), v.Stride()); }

		SStridedView	Builtin(const SMeshStreams &s, u32 semantic, u32 format) { return ViewOf(s.BuiltinStream(semantic, format)); }

		// A named stream (set i of texture coordinates or colours) in the wanted format.
		SStridedView	NamedStream(const SMeshStreams &s, u32 ordinal, u32 format)
		{
			if (ordinal == kInvalidIndex)
				return SStridedView();
			return Builtin(s, ordinal, format);
		}

		// Sets bit s when the declaration has semantic s, whatever its format. The two
		// channel-mask methods below rely on this numbering.
		u32		SemanticMask(const SVertexDeclaration &d)
		{
			u32	m = 0;
			for (u32 s = VertexSemantic_Position; s <= VertexSemantic_Texcoord; ++s)
			{
				if (d.FindStream(s) != g_InvalidVertexStreamIndex)
					m |= 1u << s;
			}
			return m;
		}

		// Copies index and count data but no vertex streams; those are added per query, so a
		// source holds just what the requested channel needs.
		void	FillHeader(const CMeshNew &mesh, SMeshSamplingSource &out)
		{
			const CMeshIStream	&is = mesh.Streams().m_IStream;
			out.m_PrimitiveMode = is.Flags() & CMeshIStream::Flag_PrimitiveMask;
			out.m_IndexSize = is.IndexSize();
			out.m_IndexData = is.RawData();
			out.m_IndexCount = is.Count();
			out.m_VertexCount = mesh.Streams().VertexCount();
		}

		// Slots 0 to 2 are positions, normals and tangents, and other values mean velocities. A
		// missing override set and an absent view both yield an empty view, so callers need one
		// Present test.
		SStridedView	Override(const SMeshSamplingOverrides *o, u32 which)
		{
			if (o == nullptr)
				return SStridedView();
			const SStridedView	&v = which == 0 ? o->m_Positions : which == 1 ? o->m_Normals : which == 2 ? o->m_Tangents : o->m_Velocities;
			return v.Present() ? v : SStridedView();
		}

		// Used for builds triggered on demand, where the caller supplies no settings.
		const SUV2PCBuildSettings	kDefaultUVSettings;

		// Weights come from the mesh's own positions, so position overrides passed at sampling
		// time do not change how samples are spread over the triangles.
		bool	BuildTable(const CMeshNew &mesh, CProbabilityFunction1D_O1 &table, const SStridedView &density)
		{
			const CMeshIStream	&is = mesh.Streams().m_IStream;
			return SurfaceSampler::BuildTriangleDistribution(table, is.Flags() & CMeshIStream::Flag_PrimitiveMask, is.IndexSize(), is.Count(), is.RawData(),
															 Builtin(mesh.Streams(), VertexSemantic_Position, SVertexDeclaration::Format_F32x3), density);
		}

		// The first texture-coordinate set when packed (or a single vertex).
		SStridedView	PackedUVs(const CMeshNew &mesh)
		{
			const SStridedView	uv = Builtin(mesh.Streams(), VertexSemantic_Texcoord, SVertexDeclaration::Format_F32x2);
			// BuildUV passes a bare CFloat2 pointer without a stride, so coordinates must be
			// contiguous at 8 bytes each. With a single vertex the stride is irrelevant.
			if (uv.Present() && (uv.m_Stride == 8 || mesh.Streams().VertexCount() == 1))
				return uv;
			return SStridedView();
		}

		bool	BuildUV(const CMeshNew &mesh, const SUV2PCBuildSettings &settings, SUV2PCAccel &target)
		{
			const CMeshIStream	&is = mesh.Streams().m_IStream;
			const SStridedView	uv = PackedUVs(mesh);
			return target.Build(settings, is.Flags() & CMeshIStream::Flag_PrimitiveMask, is.IndexSize(), is.Count(), is.RawData(),
								static_cast<const CFloat2*>(uv.m_Data), uv.m_Count);
		}

		// Σ weight × source over the weighted vertices: mesh vertices below the
		// count, earlier weighted vertices of the same array above it.
		template<typename _T>
		bool	Evaluate(TArray<_T> &out, const SStridedView &base, TMemoryView<const CMeshNew::SWeightedVertex> weighted)
		{
			// On failure the array is emptied, which later makes SampleMeshNoBuild treat the
			// stream as absent.
			if (!out.Resize(weighted.Count()))
			{
				out.Clean();
				return false;
			}
			for (u32 k = 0; k < weighted.Count(); ++k)
			{
				_T	sum(0.0f);
				for (u32 j = 0; j < 3; ++j)
				{
					const u32	i = weighted[k].m_Indices[j];
					_T	v(0.0f);
					// Weighted vertices may build on earlier ones. With 100 mesh vertices and k =
					// 2, index 101 reads out[1], while 102 and above are not computed yet and add
					// zero. The array order is therefore significant.
					if (i < base.m_Count)
						memcpy(&v, base.At<const u8>(i), sizeof(_T));
					else if (i - base.m_Count < k)
						v = out[i - base.m_Count];
					sum += v * weighted[k].m_Weights[j];
				}
				out[k] = sum;
			}
			return true;
		}
	}

	// Takes ownership of the given structure and deletes the one it replaces. No caller may still
	// be using the old pointer, and the new one must not be the structure already held.
	void	CMeshNew::SetUVToPCoordsStructs(SUV2PCAccel *accel)
	{
		CCriticalSectionScope	lock(m_UvLock);
		Mem::Delete(m_UVAccel.exchange(accel, std::memory_order_acq_rel));
	}

	bool	CMeshNew::BuildSurfaceSamplingStructs(bool force)
	{
		// Serialises builders. A thread that waited here finds the table made by the first one and
		// returns without building it twice.
		CCriticalSectionScope	lock(m_SurfaceLock);
		CProbabilityFunction1D_O1	*table = m_SurfaceTable.load(std::memory_order_acquire);
		if (table != nullptr && !force)
			return true;
		// Tells a table created here from one already published. A forced rebuild refills the
		// existing object in place, so its address stays the same and no sampler may be reading it
		// meanwhile.
		const bool	fresh = table == nullptr;
		if (fresh && (table = Mem::New<CProbabilityFunction1D_O1>()) == nullptr)
			return false;
		const bool	ok = BuildTable(*this, *table, SStridedView());
		if (!ok && fresh)
		{
			// A failed new table is not published, so the pointer stays null and a later call
			// tries again. A failed rebuild keeps the old object and reports false.
			Mem::Delete(table);
			return false;
		}
		// Release order makes the filled table visible to a thread that loads the pointer with
		// acquire order.
		m_SurfaceTable.store(table, std::memory_order_release);
		return ok;
	}

	bool	CMeshNew::EnsureSurfaceSamplingStructs(bool force)
	{
		// Fast path without the lock. Two threads may both see null here; the repeated test inside
		// the Build method settles which one builds.
		if (!force && SurfaceTable() != nullptr)
			return true;
		return BuildSurfaceSamplingStructs(force);
	}

	bool	CMeshNew::BuildUVToPCoordsStructs(const SUV2PCBuildSettings &settings, bool force)
	{
		// The same lock guards SetUVToPCoordsStructs, so a structure cannot be replaced and
		// deleted while it is being built.
		CCriticalSectionScope	lock(m_UvLock);
		SUV2PCAccel	*accel = m_UVAccel.load(std::memory_order_acquire);
		if (accel != nullptr && !force)
			return true;
		const bool	fresh = accel == nullptr;
		if (fresh && (accel = Mem::New<SUV2PCAccel>()) == nullptr)
			return false;
		const bool	ok = BuildUV(*this, settings, *accel);
		if (!ok && fresh)
		{
			Mem::Delete(accel);
			return false;
		}
		m_UVAccel.store(accel, std::memory_order_release);
		// The warning is limited to builds that were not forced, since those are the ones that
		// happen implicitly at run time.
		if (ok && !force)
			QW_LOG_WARNING(Revududuzu::MeshLogClass(), "Runtime construction of UV to PCoords acceleration structure: consider importing/baking the mesh with 'WriteAccelUV2PC' enabled");
		return ok;
	}

	bool	CMeshNew::EnsureUVToPCoordsStructs(const SUV2PCBuildSettings &settings, bool force)
	{
		if (!force && UVToPCoordsStructs() != nullptr)
			return true;
		return BuildUVToPCoordsStructs(settings, force);
	}

	// Rebuilds the evaluated weighted vertices together with the table. It returns nothing, so
	// callers test TetrahedronTable to learn whether a table exists.
	void	CMeshNew::BuildVolumeSamplingStructs(bool force)
	{
		CCriticalSectionScope	lock(m_VolumeLock);
		CProbabilityFunction1D_O1	*table = m_TetrahedronTable.load(std::memory_order_acquire);
		if (table != nullptr && !force)
			return;
		// The old values are dropped first, so a stream that is no longer present does not leave
		// stale data behind. Velocities are cleared but not evaluated again here.
		m_WeightedPositions.Clean();
		m_WeightedNormals.Clean();
		m_WeightedVelocities.Clean();
		m_WeightedColors.Clean();
		const TMemoryView<const SWeightedVertex>	weighted = m_WeightedVertices.View();
		if (weighted.Count() != 0)
		{
			const SStridedView	pos = Builtin(m_Streams, VertexSemantic_Position, SVertexDeclaration::Format_F32x3);
			const SStridedView	nrm = Builtin(m_Streams, VertexSemantic_Normal, SVertexDeclaration::Format_F32x3);
			const SStridedView	col = Builtin(m_Streams, VertexSemantic_Color, SVertexDeclaration::Format_F32x4);
			// The result of Evaluate is not checked: a failure leaves the array empty, and corners
			// that use weighted vertices then read zero for that channel.
			if (pos.Present())
				Evaluate(m_WeightedPositions, pos, weighted);
			if (nrm.Present())
				Evaluate(m_WeightedNormals, nrm, weighted);
			if (col.Present())
				Evaluate(m_WeightedColors, col, weighted);
		}
		const bool	fresh = table == nullptr;
		if (fresh && (table = Mem::New<CProbabilityFunction1D_O1>()) == nullptr)
			return;
		// Must follow the evaluation above, because BuildVolumeSampler reads m_WeightedPositions
		// to measure tetrahedra with weighted corners.
		if (!BuildVolumeSampler(*table) && fresh)
		{
			Mem::Delete(table);
			return;
		}
		m_TetrahedronTable.store(table, std::memory_order_release);
	}

	bool	CMeshNew::EnsureVolumeSamplingStructs(bool force)
	{
		// Fewer than four indices hold no tetrahedron, so not even a forced call builds anything.
		if ((TetrahedronTable() == nullptr || force) && m_Tetrahedra.Count() >= 4)
			BuildVolumeSamplingStructs(force);
		// Reports whether a table exists, not whether this call rebuilt it; after a failed forced
		// rebuild an earlier table still gives true.
		return TetrahedronTable() != nullptr;
	}

	// The three builds are independent and their results are dropped, so one failing does not stop
	// the others.
	void	CMeshNew::EnsureAllSamplingStructs(bool force)
	{
		EnsureSurfaceSamplingStructs(force);
		EnsureUVToPCoordsStructs(kDefaultUVSettings, force);
		if (m_Tetrahedra.Count() >= 4)
			EnsureVolumeSamplingStructs(force);
	}

	bool	CMeshNew::BuildSurfaceSampler(u32 colorSet, u32 channel, CProbabilityFunction1D_O1 &target) const
	{
		SStridedView	density;
		if (colorSet != kInvalidIndex)
		{
			const SStridedView	color = NamedStream(m_Streams, VertexSemantics::ColorStreamName(colorSet), SVertexDeclaration::Format_F32x4);
			// Turns one colour component into a density view by shifting the start and keeping the
			// stride: channel 1 begins 4 bytes in. Channels above 3 use the fourth component. If
			// the set is missing, density stays empty and the table falls back to the unweighted
			// form.
			if (color.Present())
				density = SStridedView(static_cast<u8*>(color.m_Data) + 4 * (channel < 3 ? channel : 3), color.m_Count, color.m_Stride);
		}
		return BuildTable(*this, target, density);
	}

	bool	CMeshNew::BuildUVToPCoords(const SUV2PCBuildSettings &settings, SUV2PCAccel &target) const
	{
		return BuildUV(*this, settings, target);
	}

	// Reads the weighted positions as they stand and does not evaluate them. Called before
	// BuildVolumeSamplingStructs, corners on weighted vertices would be measured at the origin.
	bool	CMeshNew::BuildVolumeSampler(CProbabilityFunction1D_O1 &target) const
	{
		if (m_Tetrahedra.Count() < 4)
			return false;
		return VolumeSampler::BuildTetraDistribution(target, 4, Builtin(m_Streams, VertexSemantic_Position, SVertexDeclaration::Format_F32x3), SStridedView(),
													 m_WeightedPositions.Data(), m_WeightedPositions.Count(), nullptr,
													 m_Tetrahedra.Data(), m_Tetrahedra.Count());
	}

	void	CMeshNew::SetupSamplingSource(SMeshSamplingSource &out, const SSamplerQuery &query, const SMeshSamplingOverrides *overrides) const
	{
		FillHeader(*this, out);
		const u32	kind = query.m_Kind;
		switch (kind)
		{
		case SampleChannel_Position:
		case SampleChannel_Normal:
		case SampleChannel_Tangent:
		{
			// The arrays are indexed by kind - 1, which ties them to position, normal and tangent
			// being channels 1, 2 and 3 in that order.
			static const u32	kSemantic[3] = { VertexSemantic_Position, VertexSemantic_Normal, VertexSemantic_Tangent };
			static const u32	kFormat[3] = { SVertexDeclaration::Format_F32x3, SVertexDeclaration::Format_F32x3, SVertexDeclaration::Format_F32x4 };
			SStridedView	*dst[3] = { &out.m_Positions, &out.m_Normals, &out.m_Tangents };
			const SStridedView	o = Override(overrides, kind - 1);
			*dst[kind - 1] = o.Present() ? o : Builtin(m_Streams, kSemantic[kind - 1], kFormat[kind - 1]);
			break;
		}
		case SampleChannel_Texcoord:
		case SampleChannel_Color:
		{
			const bool	uv = kind == SampleChannel_Texcoord;
			const u32	format = uv ? SVertexDeclaration::Format_F32x2 : SVertexDeclaration::Format_F32x4;
			SStridedView	*slots = uv ? out.m_Texcoords : out.m_Colors;
			slots[0] = Builtin(m_Streams, uv ? VertexSemantic_Texcoord : VertexSemantic_Color, format);
			// Texture coordinates take their set number from the first index and colours from the
			// second. Set 0 is the stream loaded above; numbers outside 1 to 9 leave the other
			// slots untouched.
			const u32	n = uv ? query.m_FirstIndex : query.m_SecondIndex;
			if (n >= 1 && n <= 9)
			{
				const SStridedView	named = NamedStream(m_Streams, uv ? VertexSemantics::UvStreamName(n) : VertexSemantics::ColorStreamName(n), format);
				if (named.Present())
					slots[n] = named;
			}
			break;
		}
		case SampleChannel_Velocity:
			// Velocities come from the overrides alone; without one the view is empty.
			out.m_Velocities = Override(overrides, 3);
			break;
		default:
			break;
		}
	}

	u32	CMeshNew::SurfaceSamplingChannels() const
	{
		const u32	m = SemanticMask(m_Streams.m_VStream.m_Descriptor);
		// Semantic bits 1 to 3 already match the channel bits, while bits 4 and 5 trade places. A
		// mask of 0x22 becomes 0x02 | 0x10 = 0x12.
		return (m & 0x0E) | ((m >> 1) & 0x10) | ((m << 1) & 0x20);
	}

	u32	CMeshNew::VolumeSamplingChannels() const
	{
		const u32	m = SemanticMask(m_Streams.m_VStream.m_Descriptor);
		// Keeps bit 1 and moves bit 4 to bit 5, so 0x12 becomes 0x22; other semantics are not
		// reported for volumes.
		return (m & 0x02) | ((m << 1) & 0x20);
	}

	//----------------------------------------------------------------------------
	// The samplers' mesh entry points.

	namespace SurfaceSampler
	{
		bool	MeshTriangleIDsToVertexIDs(const CMeshNew &mesh, const SStridedView &outUint3, const SStridedView &inIds)
		{
			SMeshSamplingSource	source;
			FillHeader(mesh, source);
			return TriangleIDsToVertexIDs(source, outUint3, inIds);
		}

		bool	SampleMeshNoBuild(const CMeshNew &mesh, const CProbabilityFunction1D_O1 *distribution, const SSamplerQuery &query, const SMeshSamplingOverrides *overrides)
		{
			SMeshSamplingSource	source;
			mesh.SetupSamplingSource(source, query, overrides);
			return Sample(source, distribution, query);
		}

		bool	SampleMesh(CMeshNew &mesh, const SSamplerQuery &query, const SMeshSamplingOverrides *overrides)
		{
			mesh.EnsureSurfaceSamplingStructs(false);
			// The build result is ignored because the table itself decides. If there is none, the
			// output is cleared so the caller does not read old contents.
			if (const CProbabilityFunction1D_O1 *table = mesh.SurfaceTable())
				return SampleMeshNoBuild(mesh, table, query, overrides);
			Internal::ClearOutput(query);
			return false;
		}

		bool	SampleMeshVertex(const CMeshNew &mesh, const SSamplerQuery &query, const SMeshSamplingOverrides *overrides)
		{
			// These constants back views that point straight at them, so they are static and
			// outlive the lambda that hands out their addresses.
			static const CFloat3	kZero3(0.0f);
			static const CFloat3	kUp(0.0f, 1.0f, 0.0f);
			static const CFloat4	kTangent(0.0f, 0.0f, 1.0f, 0.0f);
			SMeshSamplingSource	source;
			FillHeader(mesh, source);
			const SMeshStreams	&s = mesh.Streams();
			const SVertexDeclaration	&d = s.m_VStream.m_Descriptor;
			const u32	v = source.m_VertexCount;
			// A declared stream in another format stays empty; an undeclared one is a constant.
			auto	channel = [&](u32 which, u32 semantic, u32 format, const void *constant) -> SStridedView
			{
				const SStridedView	o = Override(overrides, which);
				if (o.Present())
					return o;
				if (d.FindStream(semantic) != g_InvalidVertexStreamIndex)
					return Builtin(s, semantic, format);
				// A stride of zero makes each of the v vertices read the same constant without
				// allocating an array.
				return SStridedView(const_cast<void*>(constant), v, 0);
			};
			switch (query.m_Kind)
			{
			case SampleChannel_Position:	source.m_Positions = channel(0, VertexSemantic_Position, SVertexDeclaration::Format_F32x3, &kZero3); break;
			case SampleChannel_Normal:		source.m_Normals = channel(1, VertexSemantic_Normal, SVertexDeclaration::Format_F32x3, &kUp); break;
			case SampleChannel_Tangent:		source.m_Tangents = channel(2, VertexSemantic_Tangent, SVertexDeclaration::Format_F32x4, &kTangent); break;
			case SampleChannel_Texcoord:
			case SampleChannel_Color:
				// No constant fallback applies here: an undeclared texture coordinate or colour
				// stream stays an empty view.
				mesh.SetupSamplingSource(source, query, overrides);
				break;
			case SampleChannel_Velocity:
			{
				const SStridedView	o = Override(overrides, 3);
				// Without an override the mesh counts as motionless, so every vertex gets zero
				// velocity.
				source.m_Velocities = o.Present() ? o : SStridedView(const_cast<CFloat3*>(&kZero3), v, 0);
				break;
			}
			default:
				break;
			}
			return SampleVertex(source, query);
		}
	}

	namespace VolumeSampler
	{
		bool	MeshTetraIDsToVertexIDs(const CMeshNew &mesh, const SStridedView &outUint4, const SStridedView &inIds)
		{
			SMeshSamplingSource	source;
			// A mesh stores its tetrahedra with 32-bit indices, so the size is fixed here and does
			// not follow the triangle index size.
			source.m_TetraIndexSize = 4;
			source.m_TetraIndices = mesh.Tetrahedra().Data();
			source.m_TetraIndexCount = mesh.Tetrahedra().Count();
			return TetraIDsToVertexIDs(source, outUint4, inIds);
		}

		bool	SampleMeshNoBuild(const CMeshNew &mesh, const CProbabilityFunction1D_O1 *distribution, const SSamplerQuery &query, const SMeshSamplingOverrides *overrides)
		{
			SMeshSamplingSource	source;
			mesh.SetupSamplingSource(source, query, overrides);
			// The size of 4 also selects the 32-bit kernel slots in the volume sampler; another
			// value would lead to the error handler.
			source.m_TetraIndexSize = 4;
			source.m_TetraIndices = mesh.Tetrahedra().Data();
			source.m_TetraIndexCount = mesh.Tetrahedra().Count();
			source.m_ExtraVertexCount = mesh.WeightedVertices().Count();
			if (source.m_ExtraVertexCount != 0)
			{
				// A stream that was not evaluated (or is shorter) stays absent: its corners read zero.
				const u32	e = source.m_ExtraVertexCount;
				// An array shorter than the weighted vertex count cannot be passed on, because the
				// sampler bounds its reads by that count and not by the array's own length.
				source.m_ExtraPositions = mesh.WeightedPositions().Count() >= e ? mesh.WeightedPositions().Data() : nullptr;
				source.m_ExtraNormals = mesh.WeightedNormals().Count() >= e ? mesh.WeightedNormals().Data() : nullptr;
				source.m_ExtraColors = mesh.WeightedColors().Count() >= e ? mesh.WeightedColors().Data() : nullptr;
			}
			return Sample(source, distribution, query);
		}

		bool	SampleMesh(CMeshNew &mesh, const SSamplerQuery &query, const SMeshSamplingOverrides *overrides)
		{
			// The table must exist before it is fetched, and the build also fills the weighted
			// streams that SampleMeshNoBuild picks up.
			if (mesh.EnsureVolumeSamplingStructs(false))
				return SampleMeshNoBuild(mesh, mesh.TetrahedronTable(), query, overrides);
			SurfaceSampler::Internal::ClearOutput(query);
			return false;
		}
	}

	namespace SurfaceSampler
	{
		void	MeshUVToPCoordsNoBuild(const CMeshNew &mesh, const SUV2PCAccel &accel, const SStridedView &out, const SStridedView &in)
		{
			SMeshSamplingSource	source;
			FillHeader(mesh, source);
			// Only set 0 is supplied, matching the set index 0 passed below and the stream BuildUV
			// reads.
			source.m_Texcoords[0] = Builtin(mesh.Streams(), VertexSemantic_Texcoord, SVertexDeclaration::Format_F32x2);
			UVToPCoords(source, accel, 0, out, in);
		}

		bool	MeshUVToPCoords(CMeshNew &mesh, const SStridedView &out, const SStridedView &in)
		{
			mesh.EnsureUVToPCoordsStructs(kDefaultUVSettings, false);
			const SUV2PCAccel	*accel = mesh.UVToPCoordsStructs();
			// On failure the output is left as it was, unlike the SampleMesh functions, which
			// clear it.
			if (accel == nullptr)
				return false;
			MeshUVToPCoordsNoBuild(mesh, *accel, out, in);
			return true;
		}
	}
}
