// A ribbon request for the ribbon tests: ribbons of chosen lengths whose
// particles lie shuffled over pages of page stream records, the sorted
// entries that address them, the vertex outputs, and a plain scalar model of
// the wide-line positions, normals, tangents and UV factors.
#pragma once

#include "billboarder_test_utils.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "ge_coordinate_frame.h"
#include "rh_ribbon_billboarders.h"
#include "rh_ribbon_sort_keys.h"

namespace RhTest
{
	using namespace Flarewisp;

	// Plugs Mem::Delete into unique_ptr, whose default deleter would call plain delete on what
	// CreateRibbonBillboarder returns.
	struct SRibbonDeleter { void operator()(CRibbonBillboarder *b) const { Mem::Delete(b); } };
	typedef std::unique_ptr<CRibbonBillboarder, SRibbonDeleter>	PRibbonBillboarder;
	inline PRibbonBillboarder	MakeRibbon(u32 mode, u32 count = 1) { return PRibbonBillboarder(CreateRibbonBillboarder(mode, count)); }

	// The global frame for a test's scope.
	class CFrameScope
	{
	public:
		// The initializer reads the old frame before the body replaces it, so nested scopes unwind
		// in reverse order. The models read the frame's sign once, in their constructors, so a
		// model has to be built inside the scope it is meant for.
		explicit CFrameScope(ECoordinateFrame frame) : m_Previous(CCoordinateFrame::GlobalFrame()) { CCoordinateFrame::SetGlobalFrame(frame); }
		~CFrameScope() { CCoordinateFrame::SetGlobalFrame(m_Previous); }

	private:
		ECoordinateFrame	m_Previous;
	};

	// The texture flags of FlipU + 2 FlipV + 4 RotateTexture.
	inline SRibbonUVFlags	UVFlags(u32 bits)
	{
		// One bit per flag: bits 5 (binary 101) sets FlipU and RotateTexture and leaves FlipV at
		// 0.
		SRibbonUVFlags	f;
		f.m_FlipU = u8(bits & 1);
		f.m_FlipV = u8((bits >> 1) & 1);
		f.m_RotateTexture = u8((bits >> 2) & 1);
		return f;
	}

	// The defaults make 3 + 1 + 5 + 2 + 8 = 19 particles on 4 pages of 6, so 5 slots of the last
	// page stay unused. The ribbon of one particle has no segment at all.
	struct SRibbonSceneDesc
	{
		std::vector<u32>	m_Ribbons = { 3, 1, 5, 2, 8 };	// particles per ribbon, in sorted order
		u32		m_PageSize = 6;				// particles per page
		u32		m_Seed = 1;
		// At least 12, since each record holds three floats copied whole. A larger stride leaves
		// zero bytes between records.
		u32		m_PositionStride = 12;		// of the position and axis streams
		bool	m_TextureU = false;
		bool	m_Normals = false;
		bool	m_Tangents = false;
		u32		m_UVFactors = 0;			// 0, 2 or 4 floats per vertex
		bool	m_TubeCenters = false;		// 16 float4 per particle
		float	m_Bend = 0.0f;
		SRibbonUVFlags	m_Flags;
		bool	m_NoAxes = false;			// the unbound axis: one zero broadcast
		// Sizes the output buffers and views, so it has to match the billboarder under test: 4 for
		// wide lines, 4N for N planes, 2N + 2 for a tube of N segments.
		u32		m_VerticesPerParticle = 4;	// of the outputs
	};

	// Holds the same particles twice: as plain arrays in sorted order, which the models read, and
	// as shuffled page storage, which the billboarders read through m_Entries and m_Pages. A test
	// that edits one side has to bring the other along, which Sync does for most streams.
	class CRibbonScene
	{
	public:
		explicit CRibbonScene(const SRibbonSceneDesc &desc)
		:	m_Desc(desc)
		{
			// Seeding from the desc makes two scenes of equal descs identical, which
			// BillboardInParallelRanges relies on. The order of draws is part of that: with
			// m_NoAxes the axis draws are skipped, so the values drawn after them differ from
			// those of a scene with axes.
			std::mt19937	rng(desc.m_Seed);
			std::uniform_real_distribution<float>	coord(-5.0f, 5.0f), width(0.1f, 1.0f), unit(0.0f, 1.0f), id(-1.0f, 6.0f);
			for (size_t r = 0; r < desc.m_Ribbons.size(); ++r)
				for (u32 j = 0; j < desc.m_Ribbons[r]; ++j)
				{
					// Ribbons differ above bit 26, particles of one ribbon below.
					m_Keys.push_back((u64(r + 1) << 30) | u64(m_Keys.size()));
					m_P.push_back(CFloat3(coord(rng), coord(rng), coord(rng)));
					m_Axis.push_back(desc.m_NoAxes ? CFloat3(0.0f) : CFloat3(coord(rng), coord(rng), coord(rng)));
					m_W.push_back(width(rng));
					m_U.push_back(unit(rng));
					m_AtlasId.push_back(id(rng));
				}
			const u32	n = Count();
			// Sorted entry e lives at raw slot m_Slot[e] of the page storage.
			m_Slot.resize(n);
			for (u32 e = 0; e < n; ++e)
				m_Slot[e] = e;
			// Shuffling puts neighbours in a ribbon on unrelated pages and slots, so code that
			// walks the pages in storage order instead of following the entries gets wrong
			// particles.
			std::shuffle(m_Slot.begin(), m_Slot.end(), rng);
			// Rounds up: 19 particles at 6 a page give (19 + 5) / 6 = 4 pages. Storage covers
			// whole pages, so the last page's views stay inside it, and its unused slots keep
			// their zeros.
			const u32	pages = (n + desc.m_PageSize - 1) / desc.m_PageSize;
			const u32	ps = desc.m_PositionStride;
			m_PositionBytes.assign(size_t(pages) * desc.m_PageSize * ps, 0);
			m_AxisBytes.assign(size_t(pages) * desc.m_PageSize * ps, 0);
			m_WidthValues.assign(size_t(pages) * desc.m_PageSize, 0.0f);
			m_UValues.assign(size_t(pages) * desc.m_PageSize, 0.0f);
			m_IdValues.assign(size_t(pages) * desc.m_PageSize, 0.0f);
			for (u32 e = 0; e < n; ++e)
			{
				const u32	s = m_Slot[e];
				memcpy(&m_PositionBytes[size_t(s) * ps], &m_P[e], 12);
				memcpy(&m_AxisBytes[size_t(s) * ps], &m_Axis[e], 12);
				m_WidthValues[s] = m_W[e];
				m_UValues[s] = m_U[e];
				m_IdValues[s] = m_AtlasId[e];
			}
			// Static because the page views keep its address after the constructor returns. The
			// stride of 0 below makes every particle of a page read this one vector.
			static const CFloat3	kZeroAxis;
			m_Pages.resize(pages);
			m_UWords.resize(pages);
			for (u32 p = 0; p < pages; ++p)
			{
				SRibbonPageStreams	&page = m_Pages[p];
				const u32			size = desc.m_PageSize;
				page = SRibbonPageStreams();
				page.m_Positions = TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(&m_PositionBytes[size_t(p) * size * ps]), size, ps);
				page.m_Axes = desc.m_NoAxes ? TStridedMemoryView<const CFloat3>(&kZeroAxis, size, 0)
											: TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(&m_AxisBytes[size_t(p) * size * ps]), size, ps);
				page.m_Widths = TStridedMemoryView<const float>(&m_WidthValues[size_t(p) * size], size);
				page.m_TextureUs = TStridedMemoryView<const float>(&m_UValues[size_t(p) * size], size);
				page.m_AtlasIds = TStridedMemoryView<const float>(&m_IdValues[size_t(p) * size], size);
				// Every page reports itself full, the last one too, whose unused slots hold zeros
				// that no entry addresses.
				page.m_DrawnCount = size;
				// Views the texture-U floats as raw words over the same storage, so a change in
				// m_UValues shows through both views.
				m_UWords[p] = TStridedMemoryView<const u32>(reinterpret_cast<const u32*>(&m_UValues[size_t(p) * size]), size);
			}
			m_Entries.resize(n);
			for (u32 e = 0; e < n; ++e)
			{
				m_Entries[e].m_Key = m_Keys[e];
				// Splits the slot into page and place: slot 13 at 6 a page is page 2, particle 1.
				// Both must fit 16 bits.
				m_Entries[e].m_Page = u16(m_Slot[e] / desc.m_PageSize);
				m_Entries[e].m_Particle = u16(m_Slot[e] % desc.m_PageSize);
				m_Entries[e].m_Running = m_Slot[e];
			}

			const size_t	bytes = size_t(Vertices()) * 16;
			// All outputs are allocated whether or not the desc asks for them, so Written also
			// covers the ones Args leaves unbound. The UV buffer has room for four floats a vertex
			// even when two are used.
			m_OutPositions = std::make_unique<CBytes>(bytes);
			m_OutNormals = std::make_unique<CBytes>(bytes);
			m_OutTangents = std::make_unique<CBytes>(bytes);
			m_OutUV = std::make_unique<CBytes>(bytes);
			m_OutCenters = std::make_unique<CBytes>(size_t(Count()) * 256);
			m_View = SRibbonBillboardingView();
			// Row 3 is where CWideLineModel takes its camera position from, here (1, 2, 30).
			m_View.m_BillboardingMatrix.m_Rows[3] = CFloat4(1.0f, 2.0f, 30.0f, 1.0f);
		}
		// The page views point into this object's own vectors, so a copy's views would still
		// address the source.
		CRibbonScene(const CRibbonScene &) = delete;

		u32		Count() const { return u32(m_Keys.size()); }
		u32		Vertices() const { return m_Desc.m_VerticesPerParticle * Count(); }

		TRibbonIndexView	Indices(u32 first = 0, u32 count = ~0u) const
		{
			// The default count means the rest: first 16 of 19 entries gives 3. The subtraction is
			// unsigned, so first has to name an existing entry.
			count = std::min(count, Count() - first);
			return TRibbonIndexView(reinterpret_cast<const SRibbonParticleIndex*>(&m_Entries[first].m_Page), count, sizeof(SRibbonSortEntry));
		}
		// The member pointer picks the stream, so one function serves positions, axes, widths and
		// the others.
		template<typename T>
		TRibbonPageTable<T>	Table(TStridedMemoryView<const T> SRibbonPageStreams::*member) const { return SRibbonPageStreams::Table(m_Pages.data(), u32(m_Pages.size()), member); }
		TRibbonPageTable<u32>	UWords() const { return TRibbonPageTable<u32>(m_UWords.data(), u32(m_UWords.size())); }

		// The request as a positions task gets it, outputs from vertex 0.
		SRibbonBillboardingArgs	Args() const
		{
			const u32	n = Count();
			const u32	v = Vertices();
			SRibbonBillboardingArgs	a;
			// Keys and indices are views into the sort entries themselves, stepping one whole
			// entry at a time. Entry 0 must exist, and the scene must outlive the record.
			a.m_SortedKeys = TStridedMemoryView<const u64>(&m_Entries[0].m_Key, n, sizeof(SRibbonSortEntry));
			a.m_SortedIndices = Indices();
			a.m_Positions = TStridedMemoryView<CFloat4>(m_OutPositions->As<CFloat4>(), v, 16);
			if (m_Desc.m_Normals)
				a.m_Normals = TStridedMemoryView<CFloat4>(m_OutNormals->As<CFloat4>(), v, 16);
			if (m_Desc.m_Tangents)
				a.m_Tangents = TStridedMemoryView<CFloat4>(m_OutTangents->As<CFloat4>(), v, 16);
			// Both UV layouts share one buffer, and the single m_UVFactors value lets at most one
			// of them be bound. Any value other than 2 or 4 binds neither.
			if (m_Desc.m_UVFactors == 2)
				a.m_UVFactors2 = TStridedMemoryView<CFloat2>(m_OutUV->As<CFloat2>(), v, 8);
			if (m_Desc.m_UVFactors == 4)
				a.m_UVFactors4 = TStridedMemoryView<CFloat4>(m_OutUV->As<CFloat4>(), v, 16);
			if (m_Desc.m_TubeCenters)
				a.m_TubeExtraData = TMemoryView<CFloat4>(m_OutCenters->As<CFloat4>(), 16 * n);
			a.m_PositionsTable = Table(&SRibbonPageStreams::m_Positions);
			a.m_WidthsTable = Table(&SRibbonPageStreams::m_Widths);
			a.m_AxesTable = Table(&SRibbonPageStreams::m_Axes);
			a.m_TextureUTable = Table(&SRibbonPageStreams::m_TextureUs);
			a.m_HasTextureU = m_Desc.m_TextureU ? 1 : 0;
			a.m_NormalBendingFactor = m_Desc.m_Bend;
			a.m_FlipU = m_Desc.m_Flags.m_FlipU;
			a.m_FlipV = m_Desc.m_Flags.m_FlipV;
			a.m_RotateTexture = m_Desc.m_Flags.m_RotateTexture;
			return a;
		}

		// Every output's bytes.
		std::vector<u8>	Written() const
		{
			std::vector<u8>	bytes = m_OutPositions->Copy();
			for (const CBytes *b : { m_OutNormals.get(), m_OutTangents.get(), m_OutUV.get(), m_OutCenters.get() })
			{
				const std::vector<u8>	more = b->Copy();
				bytes.insert(bytes.end(), more.begin(), more.end());
			}
			return bytes;
		}

		// Writes the per-entry values back into the page storage, after a test
		// changed them.
		void	Sync()
		{
			// Covers positions, axes, widths and texture-U. Atlas ids and keys are left out, so a
			// test that changes those has to update m_IdValues or m_Entries itself.
			const u32	ps = m_Desc.m_PositionStride;
			for (u32 e = 0; e < Count(); ++e)
			{
				const u32	slot = m_Slot[e];
				memcpy(&m_PositionBytes[size_t(slot) * ps], &m_P[e], 12);
				memcpy(&m_AxisBytes[size_t(slot) * ps], &m_Axis[e], 12);
				m_WidthValues[slot] = m_W[e];
				m_UValues[slot] = m_U[e];
			}
		}

		CFloat4	Position(u32 v) const { return m_OutPositions->At<CFloat4>(size_t(v) * 16); }
		CFloat4	Normal(u32 v) const { return m_OutNormals->At<CFloat4>(size_t(v) * 16); }
		CFloat4	Tangent(u32 v) const { return m_OutTangents->At<CFloat4>(size_t(v) * 16); }
		// Entry 2, quad 3 is float4 number 2 x 16 + 3 = 35, at byte 560.
		CFloat4	Center(u32 entry, u32 quad) const { return m_OutCenters->At<CFloat4>((size_t(entry) * 16 + quad) * 16); }

		const SRibbonSceneDesc	m_Desc;
		// Per sorted entry.
		std::vector<u64>		m_Keys;
		std::vector<CFloat3>	m_P;
		std::vector<CFloat3>	m_Axis;
		std::vector<float>		m_W;
		std::vector<float>		m_U;
		std::vector<float>		m_AtlasId;
		// A permutation of 0 to n - 1, from sorted entry to raw slot.
		std::vector<u32>		m_Slot;
		// The page storage.
		std::vector<u8>			m_PositionBytes;
		std::vector<u8>			m_AxisBytes;
		std::vector<float>		m_WidthValues;
		std::vector<float>		m_UValues;
		std::vector<float>		m_IdValues;
		// Holds pointers into the storage vectors above, which therefore must keep their size
		// after construction.
		std::vector<SRibbonPageStreams>				m_Pages;
		std::vector<TStridedMemoryView<const u32>>	m_UWords;
		std::vector<SRibbonSortEntry>				m_Entries;
		// The outputs (positions, normals, tangents at 16 bytes a vertex).
		std::unique_ptr<CBytes>	m_OutPositions;
		std::unique_ptr<CBytes>	m_OutNormals;
		std::unique_ptr<CBytes>	m_OutTangents;
		std::unique_ptr<CBytes>	m_OutUV;
		std::unique_ptr<CBytes>	m_OutCenters;		// the tubes' quad centres
		SRibbonBillboardingView	m_View;
	};

	// A scene's outputs again, `offset` bytes past a 64-byte boundary: Bind
	// moves the outputs an argument record maps onto them.
	class CShiftedOutputs
	{
	public:
		// Takes the scene's buffer sizes, so that the bytes of both Written functions can be
		// compared directly.
		CShiftedOutputs(const CRibbonScene &scene, size_t offset)
		:	m_Positions(scene.m_OutPositions->Size(), offset), m_Normals(scene.m_OutNormals->Size(), offset), m_Tangents(scene.m_OutTangents->Size(), offset)
		,	m_UV(scene.m_OutUV->Size(), offset), m_Centers(scene.m_OutCenters->Size(), offset) {}

		SRibbonBillboardingArgs	Bind(SRibbonBillboardingArgs a) const
		{
			Move(a.m_Positions, m_Positions);
			Move(a.m_Normals, m_Normals);
			Move(a.m_Tangents, m_Tangents);
			Move(a.m_UVFactors2, m_UV);
			Move(a.m_UVFactors4, m_UV);
			// The centres are a plain view without a stride, which Move does not take.
			if (a.m_TubeExtraData.Data() != nullptr)
				a.m_TubeExtraData = TMemoryView<CFloat4>(m_Centers.As<CFloat4>(), a.m_TubeExtraData.Count());
			return a;
		}

		// Every output's bytes, in the order of CRibbonScene::Written.
		std::vector<u8>	Written() const
		{
			std::vector<u8>	bytes;
			for (const CBytes *b : { &m_Positions, &m_Normals, &m_Tangents, &m_UV, &m_Centers })
			{
				const std::vector<u8>	more = b->Copy();
				bytes.insert(bytes.end(), more.begin(), more.end());
			}
			return bytes;
		}

	private:
		template<typename T>
		static void	Move(TStridedMemoryView<T> &view, const CBytes &to)
		{
			// A null view is an output that was not requested and stays unbound. The new view
			// begins at the start of the target buffer, so the record's views have to begin at
			// vertex 0, as those of Args do.
			if (view.Data() != nullptr)
				view = TStridedMemoryView<T>(to.As<T>(), view.Count(), view.Stride());
		}

		CBytes	m_Positions, m_Normals, m_Tangents, m_UV, m_Centers;
	};

	// The request's ranges of 16 particles, each a task of one of four threads
	// at once; every output is then that of one call.
	inline void	BillboardInParallelRanges(const CRibbonBillboarder &b, const CRibbonScene &scene)
	{
		const SRibbonBillboardingArgs	args = scene.Args();
		const u32	n = scene.Count();
		std::vector<std::thread>	threads;
		// Thread t takes the ranges at 16t, 16t + 64 and so on. With 40 particles, threads 0 and 1
		// do 16 each, thread 2 does the last 8 and thread 3 none. The lambda copies t, which the
		// loop goes on changing, and refers to the rest, so the threads must be joined before this
		// returns.
		for (u32 t = 0; t < 4; ++t)
			threads.emplace_back([&, t]
			{
				for (u32 first = t * 16; first < n; first += 64)
					b.Billboard(scene.m_View, args, first, std::min(16u, n - first));
			});
		for (std::thread &t : threads)
			t.join();
		// Rebuilt from the desc alone, so the comparison holds for a scene whose values were not
		// edited after construction.
		CRibbonScene	whole(scene.m_Desc);
		b.BillboardAll(whole.m_View, whole.Args());
		EXPECT_EQ(scene.Written(), whole.Written());
	}

	//----------------------------------------------------------------------------
	// The wide lines one float at a time, in the order their description gives:
	// a slice writes its first particle's start pair, then each following
	// particle's end pair (the previous quad's far side) and start pair, then
	// the end pair of the particle after the slice. Missing pairs are zeros.

	struct SV
	{
		// The operators below work on x, y and z and return w = 0, so a w that matters has to be
		// set after the last of them.
		float	x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
	};
	inline SV		V(const CFloat3 &v) { SV r; r.x = v.x(); r.y = v.y(); r.z = v.z(); return r; }
	inline SV		operator+(SV a, SV b) { SV r; r.x = a.x + b.x; r.y = a.y + b.y; r.z = a.z + b.z; return r; }
	inline SV		operator-(SV a, SV b) { SV r; r.x = a.x - b.x; r.y = a.y - b.y; r.z = a.z - b.z; return r; }
	inline SV		operator*(float s, SV a) { SV r; r.x = s * a.x; r.y = s * a.y; r.z = s * a.z; return r; }
	inline SV		operator-(SV a) { SV r; r.x = -a.x; r.y = -a.y; r.z = -a.z; return r; }
	// The grouping is fixed because float addition is not associative and the tests compare bytes.
	inline float	Dot(SV a, SV b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
	inline SV		Cross(SV a, SV b) { SV r; r.x = a.y * b.z - a.z * b.y; r.y = a.z * b.x - a.x * b.z; r.z = a.x * b.y - a.y * b.x; return r; }
	// Multiplies by the reciprocal length, while DivideByLength divides each component. The two
	// can differ in the last bit, so they are not interchangeable. A zero vector gives NaN in
	// both.
	inline SV		Unit(SV a) { return (1.0f / std::sqrt(Dot(a, a))) * a; }
	inline SV		DivideByLength(SV a) { const float l = std::sqrt(Dot(a, a)); SV r; r.x = a.x / l; r.y = a.y / l; r.z = a.z / l; return r; }

	class CWideLineModel
	{
	public:
		// The sign and the camera are taken here once; keys, positions and the other values are
		// read from the scene at each call.
		CWideLineModel(const CRibbonScene &scene, u32 mode)
		:	m_Scene(scene), m_Mode(mode), m_Sign(CCoordinateFrame::HandednessSign(CCoordinateFrame::GlobalFrame()))
		{
			const CFloat4	&c = scene.m_View.m_BillboardingMatrix.m_Rows[3];
			m_Camera.x = c.x();
			m_Camera.y = c.y();
			m_Camera.z = c.z();
		}

		// The vertices of slice [first, first + count): positions, normals and
		// tangents, 4 x count of each.
		void	Slice(u32 first, u32 count, std::vector<SV> &positions, std::vector<SV> &normals, std::vector<SV> &tangents) const
		{
			// Vertices 4q to 4q + 3 are the quad from entry first + q to the next one, start pair
			// first. In the default scene, slice (1, 2) fills quad 0 from entries 1 and 2 and
			// leaves quad 1 zero, since entry 2 ends its ribbon. The count must be at least 1.
			positions.assign(4 * count, SV());
			normals.assign(4 * count, SV());
			tangents.assign(4 * count, SV());
			auto	put = [&](u32 vertex, u32 i, bool present, bool endPair)
			{
				if (present)
					Pair(i, endPair, &positions[vertex], &normals[vertex], &tangents[vertex]);
			};
			put(0, first, Next(first), false);
			for (u32 k = first + 1; k < first + count; ++k)
			{
				put(4 * (k - first) - 2, k, Prev(k), true);
				put(4 * (k - first), k, Next(k), false);
			}
			const u32	j = first + count;
			// The bounds test comes first because Prev reads the key at j, which does not exist
			// when the slice ends the request.
			put(4 * count - 2, j, j < m_Scene.Count() && Prev(j), true);
		}

		// UV factors of finished quads.
		static void	UVFactors(const std::vector<SV> &positions, u32 floats, std::vector<float> &out)
		{
			out.clear();
			for (size_t q = 0; q + 4 <= positions.size(); q += 4)
			{
				const SV	*v = &positions[q];
				const SV	a = v[3] - v[1], b = v[3] - v[2], c = v[2] - v[0], d = v[1] - v[0];
				// r1 compares the two long sides, r2 the end width with the start width. With
				// equal sides and widths 1 and 2, r1 = 1 and r2 = 2, so in the four-float form
				// vertex 1 gets (1, 1, 1, 0.5) and vertex 2 (1, 2, 1, 1). A quad of zeros divides
				// 0 by 0 and yields NaN.
				const float	r1 = std::sqrt(Dot(a, a)) / std::sqrt(Dot(c, c));
				const float	r2 = std::sqrt(Dot(b, b)) / std::sqrt(Dot(d, d));
				if (floats == 2)
					out.insert(out.end(), { 0.0f, 0.0f, r1, r2, r1, r2, 0.0f, 0.0f });
				else
					out.insert(out.end(), { 1.0f, 1.0f, 1.0f, 1.0f, r1, 1.0f, 1.0f, 1.0f / r2, 1.0f, r2, 1.0f / r1, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f });
			}
		}

	private:
		// Two entries belong to one ribbon when their keys agree in all bits of the mask; the bits
		// outside it may differ.
		bool	Connected(u32 a, u32 b) const { return ((m_Scene.m_Keys[a] ^ m_Scene.m_Keys[b]) & kRibbonSortKeyMask) == 0; }
		bool	Prev(u32 i) const { return i > 0 && Connected(i - 1, i); }
		bool	Next(u32 i) const { return i + 1 < m_Scene.Count() && Connected(i, i + 1); }
		SV		P(u32 i) const { return V(m_Scene.m_P[i]); }

		void	Pair(u32 i, bool endPair, SV *pos, SV *nrm, SV *tan) const
		{
			const SRibbonSceneDesc	&d = m_Scene.m_Desc;
			const bool	prev = Prev(i), next = Next(i);
			// The direction is the central difference inside a ribbon and one-sided at its ends.
			// It ignores endPair, so the end pair and the start pair of a particle coincide and
			// adjoining quads meet without a gap. Particle i needs a neighbour, which the present
			// test in Slice ensures.
			const SV	t = prev && next ? P(i + 1) - P(i - 1) : next ? P(i + 1) - P(i) : P(i) - P(i - 1);
			SV			n;
			// The last particle of a ribbon has no segment of its own, so it takes the view vector
			// from the particle before it.
			if (m_Mode == 0)
				n = Unit(Cross(t, m_Sign * ((next ? P(i) : P(i - 1)) - m_Camera)));
			else if (m_Mode == 1)
				n = Unit(Cross(m_Sign * V(m_Scene.m_Axis[i]), t));
			else
				n = Unit(V(m_Scene.m_Axis[i]));
			// The width is applied to both sides, so the two edges lie 2 x width apart.
			const SV	s = m_Scene.m_W[i] * n;
			pos[0] = P(i) + s;
			pos[1] = P(i) - s;

			const float	k = d.m_Bend;
			const SV	unitT = DivideByLength(t);
			const SV	flat = m_Sign * Cross(unitT, n);
			// Bending mixes the flat normal with the side vector: 0 gives both vertices the flat
			// normal, 1 gives them n and -n. The result is not normalized again.
			nrm[0] = (1.0f - k) * flat + k * n;
			nrm[1] = (1.0f - k) * flat - k * n;

			SV	tangent = d.m_Flags.m_RotateTexture != 0 ? -n : unitT;
			if (d.m_Flags.m_FlipU != 0)
				tangent = -tangent;
			// Set after the negation above, which clears w. Equal flip flags give -1, differing
			// ones +1.
			tangent.w = (d.m_Flags.m_FlipU != 0) == (d.m_Flags.m_FlipV != 0) ? -1.0f : 1.0f;
			const std::vector<float>	&u = m_Scene.m_U;
			// The end pair belongs to the segment arriving at i, the start pair to the one leaving
			// it, so the two pairs of one particle can have opposite tangents. Slice's present
			// test keeps i - 1 and i + 1 in range.
			const bool	reversed = d.m_TextureU && (endPair ? u[i] < u[i - 1] : u[i + 1] < u[i]);
			if (reversed)
			{
				tangent.w = -tangent.w;
				// A rotated tangent runs across the ribbon, so reversal changes its w alone.
				// Otherwise the direction turns too: (t, -1) becomes (-t, +1).
				if (d.m_Flags.m_RotateTexture == 0)
				{
					// Kept aside because unary minus returns w = 0.
					const float	w = tangent.w;
					tangent = -tangent;
					tangent.w = w;
				}
			}
			tan[0] = tangent;
			tan[1] = tangent;
		}

		const CRibbonScene	&m_Scene;
		const u32			m_Mode;
		const float			m_Sign;
		SV					m_Camera;
	};

	// The bytes of model vertices, as the kernels store them.
	inline std::vector<u8>	Bytes(const std::vector<SV> &v)
	{
		// Relies on SV being four packed floats, 16 bytes, the same layout as an output vertex.
		std::vector<u8>	out(v.size() * 16);
		memcpy(out.data(), v.data(), out.size());
		return out;
	}
	// For UV factors: two floats a vertex make 8 bytes, so the result then covers the first half
	// of the scene's UV buffer.
	inline std::vector<u8>	Bytes(const std::vector<float> &v)
	{
		std::vector<u8>	out(v.size() * 4);
		memcpy(out.data(), v.data(), out.size());
		return out;
	}
}
