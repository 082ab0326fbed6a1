// The mesh execs: the transform of one particle, the kernels' fast and slow
// paths and their notices, the transform exec over pages (chunks, clamped and
// missing outputs, stream defaults), and the additional-field copy.
#include "rh_mesh_scene.h"

#include "kr_perf_monitor.h"
#include "kr_profiler.h"
#include "qw_test_env.h"

#include <cmath>
#include <map>
#include <string>

namespace RhMeshTest
{
	namespace
	{
		// Fixture for the mesh exec tests. The slow-path monitor is reached through a static
		// accessor and outlives a single test, so it is cleared on both sides of each one; a
		// notice left over would break the checks that expect an empty monitor.
		class MeshExecs : public CWorldTest
		{
		public:
			void	SetUp() override
			{
				CWorldTest::SetUp();
				CPerfMonitor::Clear(Profiler::SlowPathMonitor());
			}
			void	TearDown() override
			{
				CPerfMonitor::Clear(Profiler::SlowPathMonitor());
				CWorldTest::TearDown();
			}
		};

		// Slow-path records: message by key.
		std::map<std::string, std::string>	SlowPaths()
		{
			// ForEach takes a plain callback with a user pointer, so the lambda captures nothing
			// and receives the map through that pointer. The map orders notices by key, which lets
			// a test address them as first and last.
			std::map<std::string, std::string>	out;
			CPerfMonitor::ForEach(Profiler::SlowPathMonitor(), [](void *user, const CString &key, const CString &message, s32)
			{
				(*static_cast<std::map<std::string, std::string>*>(user))[key.Str()] = message.Str();
			}, &out);
			return out;
		}

		// Packed by default. The view only points into the vector, which must stay alive and
		// unresized while the view is in use.
		template<typename T>
		TStridedMemoryView<const T>	View(const std::vector<T> &v, u32 stride = sizeof(T)) { return TStridedMemoryView<const T>(v.data(), u32(v.size()), stride); }
		// Stride 0 makes all `count` elements read the same value. Only the address of v is kept,
		// so a temporary argument is valid just until the end of the full expression that contains
		// the call.
		template<typename T>
		TStridedMemoryView<const T>	Constant(const T &v, u32 count) { return TStridedMemoryView<const T>(&v, count, 0); }

		// With the default eps of 0 the values must be equal, though 0 and -0 still pass; the
		// memcmp checks elsewhere are stricter and compare bits.
		void	ExpectRows(const CFloat4x4 &m, std::initializer_list<CFloat4> rows, float eps = 0.0f)
		{
			u32	r = 0;
			for (const CFloat4 &row : rows)
			{
				for (u32 c = 0; c < 4; ++c)
					EXPECT_NEAR(m[r][c], row[c], eps) << "row " << r << " column " << c;
				++r;
			}
		}

		// Random inputs for n particles, packed, with the storage 16-byte aligned.
		struct SInputs
		{
			// The five vectors are parallel: index i is the same particle in each of them.
			std::vector<CFloat3>	m_Positions;
			std::vector<CFloat4>	m_Orientations;
			std::vector<CFloat3>	m_Scales3;
			std::vector<float>		m_Scales;
			std::vector<u8>			m_Enabled;

			explicit SInputs(u32 n, u32 seed)
			{
				std::mt19937	rng(seed);
				const FFill	fill = RandomFill(rng, 3);
				for (u32 i = 0; i < n; ++i)
				{
					// A new particle on each turn, so a member the fill leaves alone cannot carry
					// over from the previous one.
					SParticle	v;
					fill(i, v);
					m_Positions.push_back(v.m_Position);
					m_Orientations.push_back(v.m_Orientation);
					m_Scales3.push_back(v.m_Scale3);
					m_Scales.push_back(v.m_Scale);
					m_Enabled.push_back(v.m_Enabled);
				}
			}
		};

		// A copy of a view's elements `stride` bytes apart, `offset` bytes into
		// an aligned block.
		template<typename T>
		struct SSpread
		{
			// Sized in 16-byte units, with two spare to cover the truncated division. 37 positions
			// 12 bytes apart at offset 4 end at byte 448: (444 + 4) / 16 + 2 = 30 units, or 480
			// bytes.
			std::vector<CFloat4>	m_Storage;
			// Points into m_Storage of this very object. A copied SSpread would still view the
			// storage of its source, so instances are kept as locals and only their views are
			// passed around.
			TStridedMemoryView<const T>	m_View;
			SSpread(const std::vector<T> &v, u32 stride, u32 offset)
			:	m_Storage((u64(v.size()) * stride + offset) / 16 + 2)
			{
				u8	*base = reinterpret_cast<u8*>(m_Storage.data()) + offset;
				// Bytes are copied instead of elements assigned because base may be misaligned for
				// T. The stride has to be at least sizeof(T), or each copy would overwrite part of
				// the one before it.
				for (u32 i = 0; i < v.size(); ++i)
					memcpy(base + u64(i) * stride, &v[i], sizeof(T));
				m_View = TStridedMemoryView<const T>(reinterpret_cast<const T*>(base), u32(v.size()), stride);
			}
		};
	}

	TEST_F(MeshExecs, OneParticleTransforms)
	{
		// Sine and cosine of 45 degrees, half the turn: the quaternion (0, 0, h, h) rotates by 90
		// degrees about z.
		const float	h = sqrtf(0.5f);
		struct SCase
		{
			const char	*m_Name;
			CFloat3		m_Position;
			CFloat4		m_Orientation;
			CFloat3		m_Scale3;
			float		m_Scale;
			bool		m_Float3;
			float		m_MeshScale, m_PositionScale;
			// Rows 0 to 2 are the rotated axes times particle scale times mesh scale, row 3 is the
			// position times the position scale. In the second case 2 * 100 gives 200 on the
			// diagonal and (1, 2, 3) * 0.5 gives (0.5, 1, 1.5). In the third the y axis turns to
			// (-1, 0, 0) and its scale of 2 makes it (-2, 0, 0).
			CFloat4		m_Rows[4];
			// Zero where all the arithmetic is exact; the rotated case needs a tolerance because h
			// is a rounded square root.
			float		m_Eps;
		};
		const SCase	cases[] = {
			{ "identity, scale 2", CFloat3(1.0f, 2.0f, 3.0f), CFloat4(0.0f, 0.0f, 0.0f, 1.0f), CFloat3(1.0f), 2.0f, false, 1.0f, 1.0f,
			  { CFloat4(2.0f, 0.0f, 0.0f, 0.0f), CFloat4(0.0f, 2.0f, 0.0f, 0.0f), CFloat4(0.0f, 0.0f, 2.0f, 0.0f), CFloat4(1.0f, 2.0f, 3.0f, 1.0f) }, 0.0f },
			{ "mesh and position scales", CFloat3(1.0f, 2.0f, 3.0f), CFloat4(0.0f, 0.0f, 0.0f, 1.0f), CFloat3(1.0f), 2.0f, false, 100.0f, 0.5f,
			  { CFloat4(200.0f, 0.0f, 0.0f, 0.0f), CFloat4(0.0f, 200.0f, 0.0f, 0.0f), CFloat4(0.0f, 0.0f, 200.0f, 0.0f), CFloat4(0.5f, 1.0f, 1.5f, 1.0f) }, 0.0f },
			{ "90 degrees about z, float3 scale", CFloat3(0.0f), CFloat4(0.0f, 0.0f, h, h), CFloat3(1.0f, 2.0f, 3.0f), 1.0f, true, 1.0f, 1.0f,
			  { CFloat4(0.0f, 1.0f, 0.0f, 0.0f), CFloat4(-2.0f, 0.0f, 0.0f, 0.0f), CFloat4(0.0f, 0.0f, 3.0f, 0.0f), CFloat4(0.0f, 0.0f, 0.0f, 1.0f) }, 1e-6f },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Name);
			CFloat4x4			m4;
			CMeshTransform4x3	m3;
			// One of the two scale views is bound and the other left empty, which is how the
			// kernels are told which kind of scale to use.
			const auto	s3 = c.m_Float3 ? Constant(c.m_Scale3, 1) : TStridedMemoryView<const CFloat3>();
			const auto	s1 = c.m_Float3 ? TStridedMemoryView<const float>() : Constant(c.m_Scale, 1);
			ASSERT_EQ(Drawers::ComputeMeshTransforms4x4(&m4, Constant(c.m_Position, 1), Constant(c.m_Orientation, 1), s3, s1, {}, c.m_MeshScale, c.m_PositionScale), 1u);
			ASSERT_EQ(Drawers::ComputeMeshTransforms4x3(&m3, Constant(c.m_Position, 1), Constant(c.m_Orientation, 1), s3, s1, {}, c.m_MeshScale, c.m_PositionScale), 1u);
			ExpectRows(m4, { c.m_Rows[0], c.m_Rows[1], c.m_Rows[2], c.m_Rows[3] }, c.m_Eps);
			// No tolerance here, even for the rotated case: both kernels have to round the same
			// way.
			for (u32 r = 0; r < 4; ++r)
				for (u32 k = 0; k < 3; ++k)
					EXPECT_EQ(m3[r][k], m4[r][k]);
		}
		// The 4x3 helper is the 4x4 transform without its last column.
		const CQuaternion	q(0.0f, 0.0f, h, h);
		const CMeshTransform4x3	a = Drawers::FromRotationTranslation4x3(q, CFloat3(4.0f, 5.0f, 6.0f));
		const CFloat4x4	b = CFloat4x4::FromRotationTranslation(q, CFloat3(4.0f, 5.0f, 6.0f));
		for (u32 r = 0; r < 4; ++r)
			for (u32 k = 0; k < 3; ++k)
				EXPECT_EQ(a[r][k], b[r][k]);
		// A constant disabled particle writes nothing; no position, nothing.
		const u8	off = 0;
		// Room for a single matrix while the next call passes four particles, so that call depends
		// on the disabled constant suppressing the writes.
		CFloat4x4	m;
		EXPECT_EQ(Drawers::ComputeMeshTransforms4x4(&m, Constant(CFloat3(1.0f), 4), {}, {}, {}, Constant(off, 4), 1.0f, 1.0f), 0u);
		EXPECT_EQ(Drawers::ComputeMeshTransforms4x4(&m, {}, {}, {}, {}, {}, 1.0f, 1.0f), 0u);
		// Constant views, with their stride of 0, raise no notice, and neither do the two calls
		// that produce nothing.
		EXPECT_TRUE(SlowPaths().empty());
	}

	TEST_F(MeshExecs, FastAndSlowPathsGiveTheSameBits)
	{
		// Four packed scales: each transform carries its own.
		{
			// Packed and 16-byte aligned inputs are what keeps this call on the fast path, as the
			// empty monitor confirms below.
			alignas(16) const CFloat3	positions[4] = { CFloat3(0.0f), CFloat3(1.0f), CFloat3(2.0f), CFloat3(3.0f) };
			alignas(16) const float		scales[4] = { 1.0f, 2.0f, 3.0f, 4.0f };
			alignas(16) CFloat4x4		out[4];
			ASSERT_EQ(Drawers::ComputeMeshTransforms4x4(out, TStridedMemoryView<const CFloat3>(positions, 4), {}, {}, TStridedMemoryView<const float>(scales, 4), {}, 1.0f, 1.0f), 4u);
			for (u32 i = 0; i < 4; ++i)
				ExpectRows(out[i], { CFloat4(scales[i], 0.0f, 0.0f, 0.0f), CFloat4(0.0f, scales[i], 0.0f, 0.0f), CFloat4(0.0f, 0.0f, scales[i], 0.0f), CFloat4(float(i), float(i), float(i), 1.0f) });
			EXPECT_TRUE(SlowPaths().empty());
		}
		// 37 is 4 * 9 + 1, so work done in groups of four leaves a remainder to handle.
		const u32	n = 37;
		const SInputs	in(n, 9);
		for (const bool float3 : { false, true })
		{
			SCOPED_TRACE(float3 ? "float3 scales" : "float scales");
			const auto	s3 = float3 ? View(in.m_Scales3) : TStridedMemoryView<const CFloat3>();
			const auto	s1 = float3 ? TStridedMemoryView<const float>() : View(in.m_Scales);
			// The reference: one particle at a time through FromRotationTranslation.
			std::vector<CFloat4x4>	reference;
			for (u32 i = 0; i < n; ++i)
			{
				// Disabled particles leave no gap: entry k of the reference belongs to the k-th
				// enabled particle. The kernels must compact their output alike and return that
				// number of transforms.
				if (in.m_Enabled[i] == 0)
					continue;
				const CFloat4	&q = in.m_Orientations[i];
				// The 0.5 here and the 3.0 below repeat the position scale and mesh scale handed
				// to the kernels further down; they have to change together.
				CFloat4x4	m = CFloat4x4::FromRotationTranslation(CQuaternion(q.x(), q.y(), q.z(), q.w()), CFloat4(in.m_Positions[i].x() * 0.5f, in.m_Positions[i].y() * 0.5f, in.m_Positions[i].z() * 0.5f, 1.0f));
				const CFloat3	s = float3 ? in.m_Scales3[i] : CFloat3(in.m_Scales[i]);
				// The two scales are multiplied with each other first and the product is then
				// applied to the axis. Float multiplication is not associative, so another
				// grouping could change the last bit and fail the memcmp.
				for (u32 r = 0; r < 3; ++r)
					m[r] = CFloat4(m[r].x() * (s[r] * 3.0f), m[r].y() * (s[r] * 3.0f), m[r].z() * (s[r] * 3.0f), 0.0f);
				reference.push_back(m);
			}
			// Sized for all n particles, though only the first reference.size() entries are
			// written and compared.
			std::vector<CFloat4x4>			fast(n), slow(n);
			std::vector<CMeshTransform4x3>	fast3(n), slow3(n);
			// The first pass of the float3 loop ends with slow-path notices recorded; without this
			// the second pass would find them in the check for an empty monitor.
			CPerfMonitor::Clear(Profiler::SlowPathMonitor());
			ASSERT_EQ(Drawers::ComputeMeshTransforms4x4(fast.data(), View(in.m_Positions), View(in.m_Orientations), s3, s1, View(in.m_Enabled), 3.0f, 0.5f), u32(reference.size()));
			ASSERT_EQ(Drawers::ComputeMeshTransforms4x3(fast3.data(), View(in.m_Positions), View(in.m_Orientations), s3, s1, View(in.m_Enabled), 3.0f, 0.5f), u32(reference.size()));
			EXPECT_TRUE(SlowPaths().empty());
			EXPECT_EQ(0, memcmp(fast.data(), reference.data(), reference.size() * sizeof(CFloat4x4)));
			// Positions 16 apart, orientations 32 apart, unaligned positions.
			const SSpread<CFloat3>	p16(in.m_Positions, 16, 0), pUnaligned(in.m_Positions, 12, 4);
			const SSpread<CFloat4>	q32(in.m_Orientations, 32, 0);
			// Each layout departs from the fast one in a single respect while the other views stay
			// packed. Offset 4 with stride 12 keeps the positions packed and breaks just their
			// alignment.
			const std::pair<TStridedMemoryView<const CFloat3>, TStridedMemoryView<const CFloat4>>	layouts[] = {
				{ p16.m_View, View(in.m_Orientations) }, { View(in.m_Positions), q32.m_View }, { pUnaligned.m_View, View(in.m_Orientations) },
			};
			for (const auto &l : layouts)
			{
				ASSERT_EQ(Drawers::ComputeMeshTransforms4x4(slow.data(), l.first, l.second, s3, s1, View(in.m_Enabled), 3.0f, 0.5f), u32(reference.size()));
				ASSERT_EQ(Drawers::ComputeMeshTransforms4x3(slow3.data(), l.first, l.second, s3, s1, View(in.m_Enabled), 3.0f, 0.5f), u32(reference.size()));
				EXPECT_EQ(0, memcmp(slow.data(), reference.data(), reference.size() * sizeof(CFloat4x4)));
				EXPECT_EQ(0, memcmp(slow3.data(), fast3.data(), reference.size() * sizeof(CMeshTransform4x3)));
			}
			// The 4x3 entries have no fourth column, so their memory cannot be compared with the
			// 4x4 reference as one block and the three shared columns are checked one by one.
			for (u32 i = 0; i < reference.size(); ++i)
				for (u32 r = 0; r < 4; ++r)
					for (u32 k = 0; k < 3; ++k)
						ASSERT_EQ(fast3[i][r][k], reference[i][r][k]);
			// One notice per kernel, whatever the number of slow calls.
			const std::map<std::string, std::string>	notices = SlowPaths();
			// Three layouts through two kernels make six slow calls, yet two notices remain. Only
			// the first seven characters of each key are compared, and the map's order puts the
			// 4x4 notice first.
			ASSERT_EQ(notices.size(), 2u);
			EXPECT_EQ(notices.begin()->first.substr(0, 7), "[l.707]");
			EXPECT_EQ(notices.begin()->second, "Slow path taken in mesh-transform computation: strides / alignment");
			EXPECT_EQ(notices.rbegin()->first.substr(0, 7), "[l.995]");
			EXPECT_EQ(notices.rbegin()->second, "Slow path taken in mesh-transform 4x3 computation: strides / alignment");
		}
		// Constant orientation and scale with varying positions: the same bits.
		{
			const CFloat4	q = in.m_Orientations[0];
			const float		s = in.m_Scales[0];
			std::vector<CFloat4x4>	hoisted(n), perParticle(n);
			// Constant orientation and scale with packed positions, against the same constants
			// with positions 16 bytes apart below. No enabled view is passed, so all n particles
			// are written.
			const u32	k = Drawers::ComputeMeshTransforms4x4(hoisted.data(), View(in.m_Positions), Constant(q, n), {}, Constant(s, n), {}, 1.5f, 2.0f);
			const SSpread<CFloat3>	p16(in.m_Positions, 16, 0);
			ASSERT_EQ(k, n);
			ASSERT_EQ(Drawers::ComputeMeshTransforms4x4(perParticle.data(), p16.m_View, Constant(q, n), {}, Constant(s, n), {}, 1.5f, 2.0f), n);
			EXPECT_EQ(0, memcmp(hoisted.data(), perParticle.data(), n * sizeof(CFloat4x4)));
		}
	}

	namespace
	{
		// A transform exec over a 4x4 output of `count` entries.
		struct SMatrices
		{
			std::vector<CFloat4x4>			m_Out;
			Drawers::CMesh_Exec_Matrices	m_Exec;
			// The -7 fill marks entries the exec has not touched. The exec views m_Out and is
			// registered with the drawer by pointer, so this object has to outlive the run.
			explicit SMatrices(u32 count) : m_Out(count, CFloat4x4(-7.0f)) { m_Exec.m_Matrices = TStridedMemoryView<CFloat4x4>(m_Out.data(), count); }
		};

		// Runs what has been registered on a prepared drawer to completion without the worker
		// pool. Tests that run a drawer again call Prepare and register their execs anew each
		// time.
		void	RunInline(Drawers::CMesh_CPU &drawer)
		{
			drawer.m_UseWorkerPool = false;
			drawer.LaunchTasks(nullptr, false);
			drawer.WaitTasksAndClear(false);
		}
	}

	TEST_F(MeshExecs, TransformExecOverPages)
	{
		// 300 particles on one page, every other one enabled: chunks cover the
		// page and its 150 transforms land at 0..149.
		{
			SMeshScene	scene(*m_World);
			std::mt19937	rng(3);
			// All 300 particles fit the one page of 512, so every chunk reads from the same page
			// and has to find its own first output position among the enabled particles.
			Drawers::SMesh_DrawRequest	&r = scene.Add({ 300 }, RandomFill(rng, 2), 512);
			CMediumTimingStats	stats;		// the work is timed into entries 30 and 31 + kind
			ASSERT_TRUE(stats.Setup());
			r.m_RendererStats = &stats;
			r.m_RendererKind = Renderer_Mesh;
			scene.Acquire();
			Drawers::CMesh_CPU	drawer;
			ASSERT_TRUE(Prepare(drawer, scene.Pointers()));
			ASSERT_EQ(drawer.TotalParticleCount(), 150u);
			SMatrices	m(150);
			ASSERT_TRUE(drawer.AddExecPage(&m.m_Exec));
			RunInline(drawer);
			const std::vector<CFloat4x4>	reference = ReferenceTransforms(drawer);
			EXPECT_EQ(0, memcmp(m.m_Out.data(), reference.data(), 150 * sizeof(CFloat4x4)));
			EXPECT_GE(stats.ThreadLocalStats().m_Entries[30].m_Cycles, 1.0f);
			EXPECT_GE(stats.ThreadLocalStats().m_Entries[31 + Renderer_Mesh].m_Cycles, 1.0f);
			// The entry for the renderer is 31 plus its kind; entry 31 itself staying at zero
			// shows that the kind was added.
			EXPECT_EQ(stats.ThreadLocalStats().m_Entries[31].m_Cycles, 0.0f);
			// The request holds a raw pointer to stats, which is destroyed before the scene, so
			// the pointer is dropped first.
			r.m_RendererStats = nullptr;
		}
		// A short output: positions past its end land on its last entry.
		{
			SMeshScene	scene(*m_World);
			std::mt19937	rng(4);
			scene.Add({ 5 }, RandomFill(rng));
			scene.Acquire();
			Drawers::CMesh_CPU	drawer;
			ASSERT_TRUE(Prepare(drawer, scene.Pointers()));
			SMatrices	m(3);
			drawer.AddExecPage(&m.m_Exec);
			RunInline(drawer);
			const std::vector<CFloat4x4>	reference = ReferenceTransforms(drawer);
			// Five particles into three entries: positions 0 and 1 have their own, while 2, 3 and
			// 4 all land on entry 2. The inline run writes in order, so that entry ends up holding
			// transform 4.
			EXPECT_EQ(0, memcmp(m.m_Out.data(), reference.data(), 2 * sizeof(CFloat4x4)));
			EXPECT_EQ(0, memcmp(&m.m_Out[2], &reference[4], sizeof(CFloat4x4)));
		}
		// Defaults: no scale stream is scale 1, positions that are not float3
		// put the instances at the origin, no orientation is the identity.
		{
			SMeshScene	scene(*m_World);
			// The particles carry a scale of 5 although the stream is unbound next; a result of 1
			// shows it was not read.
			Drawers::SMesh_DrawRequest	&r = scene.Add({ 2 }, [](u32 k, SParticle &v) { v.m_Position = CFloat3(float(k + 1)); v.m_Scale = 5.0f; });
			r.m_ScaleStreamId = kInvalidIndex;
			r.m_OrientationStreamId = kInvalidIndex;
			scene.Acquire();
			Drawers::CMesh_CPU	drawer;
			ASSERT_TRUE(Prepare(drawer, scene.Pointers()));
			SMatrices	m(2);
			drawer.AddExecPage(&m.m_Exec);
			RunInline(drawer);
			ExpectRows(m.m_Out[1], { CFloat4(1.0f, 0.0f, 0.0f, 0.0f), CFloat4(0.0f, 1.0f, 0.0f, 0.0f), CFloat4(0.0f, 0.0f, 1.0f, 0.0f), CFloat4(2.0f, 2.0f, 2.0f, 1.0f) });
			r.m_PositionStreamId = M_Scale;		// a float stream
			// The same output is used again without a refill. The translation of entry 1 was (2,
			// 2, 2) after the first run, so finding the origin there shows that the second run
			// wrote it.
			ASSERT_TRUE(Prepare(drawer, scene.Pointers()));
			drawer.AddExecPage(&m.m_Exec);
			RunInline(drawer);
			ExpectRows(m.m_Out[1], { CFloat4(1.0f, 0.0f, 0.0f, 0.0f), CFloat4(0.0f, 1.0f, 0.0f, 0.0f), CFloat4(0.0f, 0.0f, 1.0f, 0.0f), CFloat4(0.0f, 0.0f, 0.0f, 1.0f) });
		}
		// A page whose enabled bytes count fewer particles than its enabled
		// count (all of its particles, or 8 of 10): every output position is
		// owned once, the loop stops at the page's end, the positions of the
		// particles it did not reach are zeroed.
		for (const u32 particles : { 8u, 10u })
		{
			SCOPED_TRACE(testing::Message() << particles << " particles");
			SMeshScene	scene(*m_World);
			std::mt19937	rng(6);
			Drawers::SMesh_DrawRequest	&r = scene.Add({ particles }, RandomFill(rng), 16);
			SMeshScene::SetLevels(r, { 2 });
			r.m_MeshIDStreamId = M_MeshId;
			scene.Acquire();
			Drawers::SPageEntry	&page = *r.StreamToRender_MainMemory()->Page(0);
			u8	*enabled = const_cast<u8*>(Drawers::PageStream<u8>(page, M_Enabled, BaseType_Bool).Data());
			// Bytes 0 to 5 stay set and the rest are cleared, while the counts below claim 8
			// enabled particles. With 8 particles the loop runs out of page two short; with 10
			// there are four cleared bytes at the end.
			for (u32 i = 6; i < particles; ++i)
				enabled[i] = 0;
			page.m_RenderedCount = r.m_EnabledParticleCount = 8;
			Drawers::CMesh_CPU	drawer;
			ASSERT_TRUE(Prepare(drawer, scene.Pointers()));
			ASSERT_EQ(drawer.TotalParticleCount(), 8u);
			// Sorted because the random mesh ids decide the order; the check is that the indices
			// are a permutation of 0 to 7, with no position shared or left out.
			std::vector<u32>	positions = Vec(drawer.m_Indices);
			std::sort(positions.begin(), positions.end());
			EXPECT_EQ(positions, (std::vector<u32>{ 0, 1, 2, 3, 4, 5, 6, 7 }));
			SMatrices	m(8);
			drawer.AddExecPage(&m.m_Exec);
			RunInline(drawer);
			// m_Indices maps the k-th enabled particle to its output position. A written transform
			// has 1 in its last corner, which neither the -7 fill nor a zeroed matrix has.
			for (u32 k = 0; k < 6; ++k)
				EXPECT_EQ(m.m_Out[drawer.m_Indices[k]][3][3], 1.0f) << k;
			for (u32 k = 6; k < 8; ++k)
				ExpectRows(m.m_Out[drawer.m_Indices[k]], { CFloat4(0.0f), CFloat4(0.0f), CFloat4(0.0f), CFloat4(0.0f) });
		}
	}

	namespace
	{
		// An additional input of `type` bound to `stream`.
		void	AddInput(Drawers::SMesh_DrawRequest &r, u32 type, u32 stream)
		{
			// Inputs are appended, so the order of the AddInput calls gives the index that the
			// copy entries use to name an input.
			SAdditionalInput	input;
			input.m_Type = type;
			input.m_StreamId = stream;
			r.m_AdditionalInputs.PushBack(input);
		}

		template<typename T>
		struct SField
		{
			std::vector<T>					m_Out;
			Drawers::SMesh_CopyFieldOutput	m_Entry;
			SField(u32 count, u32 input) : m_Out(count, T(-7.0f))
			{
				m_Entry.m_AdditionalInputIndex = input;
				// The view is typed as bytes, but its count is in elements and its stride is the
				// size of one element.
				m_Entry.m_Output = TStridedMemoryView<u8>(reinterpret_cast<u8*>(m_Out.data()), count, sizeof(T));
			}
		};

		// Quarters are exact in float and each k gives a distinct colour, so IsColor can compare
		// bits and tell which particle an entry came from.
		CFloat4	Color(u32 k) { return CFloat4(float(k), float(k) + 0.25f, float(k) + 0.5f, float(k) + 0.75f); }
		bool	IsColor(const CFloat4 &v, u32 k) { const CFloat4 c = Color(k); return memcmp(&v, &c, 16) == 0; }
	}

	TEST_F(MeshExecs, FieldCopyThroughOutputPositions)
	{
		const auto	colors = [](u32 k, SParticle &v) { v.m_Color = Color(k); v.m_Double = double(k) + 0.125; };
		// Mesh ids 0.7, 2.9, 5.0, -1.0, 1.2: m_Indices 0, 3, 4, 1, 2.
		SMeshScene	scene(*m_World);
		Drawers::SMesh_DrawRequest	&r = scene.Add({ 5 }, [&](u32 k, SParticle &v) { colors(k, v); const float ids[] = { 0.7f, 2.9f, 5.0f, -1.0f, 1.2f }; v.m_MeshId = ids[k]; });
		// Three levels: ids are truncated and clamped to 0..2, so 0.7 and -1.0 go to bucket 0, 1.2
		// to bucket 1, 2.9 and 5.0 to bucket 2. Buckets follow each other in the output, each in
		// particle order, so particles 0 and 3 take positions 0 and 1, particle 4 takes 2,
		// particles 1 and 2 take 3 and 4.
		SMeshScene::SetLevels(r, { 3 });
		r.m_MeshIDStreamId = M_MeshId;
		AddInput(r, BaseType_Float3, M_Color);		// declared float3, bound to float4
		AddInput(r, BaseType_Float4, M_Color);
		AddInput(r, BaseType_Double, M_Double);
		scene.Acquire();
		Drawers::CMesh_CPU	drawer;
		ASSERT_TRUE(Prepare(drawer, scene.Pointers()));
		ASSERT_EQ(Vec(drawer.m_Indices), (std::vector<u32>{ 0, 3, 4, 1, 2 }));

		// The second argument is the index of the additional input. The two colour fields share
		// input 1 and differ in output size.
		SField<CFloat4>	mismatch(5, 0), color(5, 1), shortColor(3, 1);
		SField<double>	dbl(5, 2);
		const Drawers::SMesh_CopyFieldOutput	entries[] = { mismatch.m_Entry, color.m_Entry, shortColor.m_Entry, dbl.m_Entry };
		Drawers::CMesh_Exec_CopyField	exec;
		exec.m_FieldsToCopy = TStridedMemoryView<const Drawers::SMesh_CopyFieldOutput>(entries, 4);
		// The disagreement is only reported: the exec still runs below and clamps within each
		// output on its own.
		EXPECT_TRUE(exec.OutputsAgree() == false);		// 5 and 3 elements
		QwTest::CScopedCapture	log;
		for (u32 frame = 0; frame < 2; ++frame)
		{
			// Registered again for each frame, after the Prepare that precedes it.
			ASSERT_TRUE(drawer.AddExecAfterAllPages(&exec));
			RunInline(drawer);
			ASSERT_TRUE(Prepare(drawer, scene.Pointers()));
		}
		const u32	dest[5] = { 0, 3, 4, 1, 2 };
		for (u32 k = 0; k < 5; ++k)
		{
			EXPECT_TRUE(IsColor(color.m_Out[dest[k]], k)) << k;
			EXPECT_EQ(dbl.m_Out[dest[k]], double(k) + 0.125) << k;
			EXPECT_EQ(mismatch.m_Out[k].x(), -7.0f);
		}
		// Positions 3 and 4 go to the last element too; particle 4 writes it last.
		EXPECT_TRUE(IsColor(shortColor.m_Out[0], 0));
		// Entry 1 comes from particle 3, whose output position is 1.
		EXPECT_TRUE(IsColor(shortColor.m_Out[1], 3));
		EXPECT_TRUE(IsColor(shortColor.m_Out[2], 4));
		u32	lines = 0;
		for (const QwTest::CCaptureListener::SMessage &m : log->Messages())
		{
			if (m.m_Level == LogLevel_Error && m.m_ClassName == "RenderHelpers")
			{
				EXPECT_EQ(m.m_Text, "Mesh Additional Field (0) float3 incompatible with Particle Field of Type float4");
				++lines;
			}
		}
		EXPECT_EQ(lines, 2u);		// once per request and frame
	}

	TEST_F(MeshExecs, FieldCopyMasksRequestsAndBuckets)
	{
		// Request A: 6 particles, bytes 1, 0, 1, 1, 0, 1, its input mismatched;
		// request B: 3 particles. One bucket.
		SMeshScene	scene(*m_World);
		const u8	mask[6] = { 1, 0, 1, 1, 0, 1 };
		Drawers::SMesh_DrawRequest	&a = scene.Add({ 6 }, [&](u32 k, SParticle &v) { v.m_Color = Color(k); v.m_Enabled = mask[k]; });
		Drawers::SMesh_DrawRequest	&b = scene.Add({ 3 }, [&](u32 k, SParticle &v) { v.m_Color = Color(10 + k); });
		AddInput(a, BaseType_Float4, M_Color);
		AddInput(b, BaseType_Float4, M_Color);
		scene.Acquire();
		for (const bool skipFirst : { false, true })
		{
			SCOPED_TRACE(skipFirst ? "first request skipped" : "both copied");
			// A float3 input on the float4 colour stream makes the copy skip request A. Its four
			// output positions stay reserved, so the total remains 7 and request B still begins at
			// entry 4.
			a.m_AdditionalInputs[0].m_Type = skipFirst ? BaseType_Float3 : BaseType_Float4;
			Drawers::CMesh_CPU	drawer;
			ASSERT_TRUE(Prepare(drawer, scene.Pointers()));
			ASSERT_EQ(drawer.TotalParticleCount(), 7u);
			SField<CFloat4>	color(7, 0);
			Drawers::CMesh_Exec_CopyField	exec;
			exec.m_FieldsToCopy = TStridedMemoryView<const Drawers::SMesh_CopyFieldOutput>(&color.m_Entry, 1);
			ASSERT_TRUE(exec.OutputsAgree());
			drawer.AddExecAfterAllPages(&exec);
			RunInline(drawer);
			// Particles of A with a set byte, in order: entry l receives the l-th of them.
			const u32	fromA[4] = { 0, 2, 3, 5 };
			for (u32 l = 0; l < 4; ++l)
			{
				if (skipFirst)
					EXPECT_EQ(color.m_Out[l].x(), -7.0f) << l;
				else
					EXPECT_TRUE(IsColor(color.m_Out[l], fromA[l])) << l;
			}
			for (u32 l = 0; l < 3; ++l)
				EXPECT_TRUE(IsColor(color.m_Out[4 + l], 10 + l)) << l;
		}

		// An input of a size without copy routine (bool, 1 byte) raises the
		// assertion and copies nothing.
		{
			SMeshScene	odd(*m_World);
			Drawers::SMesh_DrawRequest	&q = odd.Add({ 3 }, [](u32, SParticle &) {});
			AddInput(q, BaseType_Bool, M_Enabled);
			odd.Acquire();
			Drawers::CMesh_CPU	drawer;
			ASSERT_TRUE(Prepare(drawer, odd.Pointers()));
			// The element type need not match the one-byte input, since nothing is expected to be
			// written.
			SField<CFloat4>	out(3, 0);
			Drawers::CMesh_Exec_CopyField	exec;
			exec.m_FieldsToCopy = TStridedMemoryView<const Drawers::SMesh_CopyFieldOutput>(&out.m_Entry, 1);
			drawer.AddExecAfterAllPages(&exec);
			// Created after the setup so that it covers the run alone. Three particles are due to
			// be copied, yet the assertion is raised once.
			CAssertRecorder	asserts;
			RunInline(drawer);
			EXPECT_EQ(CAssertRecorder::s_Count, 1u);
			EXPECT_EQ(CAssertRecorder::s_Failed, "false");
			EXPECT_NE(CAssertRecorder::s_Function.find("Process"), std::string::npos);
			EXPECT_EQ(out.m_Out[0].x(), -7.0f);
		}

		// Per-bucket outputs: 2 submeshes by mesh id; each bucket's view is
		// indexed by the position within the bucket.
		SMeshScene	buckets(*m_World);
		Drawers::SMesh_DrawRequest	&c = buckets.Add({ 4 }, [](u32 k, SParticle &v) { v.m_Color = Color(k); v.m_MeshId = (k & 1) ? 1.0f : 0.0f; });
		SMeshScene::SetLevels(c, { 2 });
		c.m_MeshIDStreamId = M_MeshId;
		AddInput(c, BaseType_Float4, M_Color);
		buckets.Acquire();
		Drawers::CMesh_CPU	drawer;
		ASSERT_TRUE(Prepare(drawer, buckets.Pointers()));
		std::vector<CFloat4>	even(2, CFloat4(-7.0f)), odd(2, CFloat4(-7.0f));
		// One view per bucket, in bucket order. The array and both vectors are referenced by the
		// entry and must live until the run has finished.
		TStridedMemoryView<u8>	views[2] = { TStridedMemoryView<u8>(reinterpret_cast<u8*>(even.data()), 2, 16), TStridedMemoryView<u8>(reinterpret_cast<u8*>(odd.data()), 2, 16) };
		Drawers::SMesh_CopyFieldPerMeshOutput	entry;
		entry.m_AdditionalInputIndex = 0;
		entry.m_PerMeshOutputs = TStridedMemoryView<TStridedMemoryView<u8>>(views, 2);
		Drawers::CMesh_Exec_CopyField	exec;
		// Only the per-mesh list is filled; the list of whole-batch outputs keeps its default.
		exec.m_PerMeshFieldsToCopy = TStridedMemoryView<const Drawers::SMesh_CopyFieldPerMeshOutput>(&entry, 1);
		ASSERT_TRUE(exec.OutputsAgree());
		drawer.AddExecAfterAllPages(&exec);
		RunInline(drawer);
		// Particles 0 and 2 have mesh id 0, particles 1 and 3 have mesh id 1. Particle 1 sits at
		// position 2 of the whole batch, yet it lands on entry 0 of its own bucket's view.
		EXPECT_TRUE(IsColor(even[0], 0));
		EXPECT_TRUE(IsColor(even[1], 2));
		EXPECT_TRUE(IsColor(odd[0], 1));
		EXPECT_TRUE(IsColor(odd[1], 3));
	}
}
