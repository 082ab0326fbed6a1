// Effect instances: start and removal, transforms, per-instance parameters,
// bounds, unlinking, attributes and samplers, and the kills.
#include "instance_test_world.h"
#include "ps_updater_cpu.h"

#include "qw_test_env.h"
#include "ps_samplers_grid.h"
#include "kr_thread_pool.h"
#include "cp_value_types.h"

#include <cmath>
#include <cstring>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	u32	CountMessages(const QwTest::CScopedCapture &capture, const std::string &part)
	{
		u32	n = 0;
		for (const std::string &text : capture->Texts())
			n += text.find(part) != std::string::npos ? 1 : 0;
		return n;
	}

	class EffectInstance : public ::testing::Test
	{
	protected:
		void	SetUp() override { ASSERT_TRUE(m_World.m_Scope.m_Ok); }
		CEffectInstanceData	&Data() { return m_World.m_Collection->EffectData(); }
		CInstanceWorld	m_World;
	};

	TEST_F(EffectInstance, StartRegistersOnceAndAgainAfterRemoval)
	{
		m_World.Install(2);
		PParticleEffectInstance	instance = m_World.Start();
		ASSERT_TRUE(instance->IsRegistered());
		EXPECT_TRUE(instance->Started());
		EXPECT_EQ(instance->Flags() & 1u, 1u);
		EXPECT_EQ(instance->Refs(), 2u);			// one per queued layer
		EXPECT_EQ(static_cast<CParticleUpdater_CPU*>(m_World.Medium(0)->Updater())->PendingSpawnCount(), 1u);
		const CEffectID	id = instance->ID();
		SEffectStartArgs	args;
		EXPECT_FALSE(instance->Start(args));
		EXPECT_EQ(instance->ID(), id);
		EXPECT_FALSE(instance->RemoveImmediate());	// spawns still hold it

		// The spawns queued before a stop still run: their particles, which
		// nothing ages here, hold it. Killed at once, they let the next update
		// remove it.
		u32	stops = 0;
		instance->m_StopNotifier.Add(TCallbackChain<PParticleEffectInstance>::Make(&stops, [](void *n, PParticleEffectInstance) { ++*static_cast<u32*>(n); }));
		instance->Stop();
		m_World.m_Collection->UpdateDt(0.0f);
		EXPECT_FALSE(m_World.m_Collection->UpdateFence(CEvent::Infinite));
		EXPECT_TRUE(instance->IsRegistered());
		EXPECT_EQ(m_World.Medium(0)->Storage()->ParticleCount(), 1u);
		instance->KillImmediate();
		m_World.m_Collection->UpdateDt(0.0f);
		EXPECT_FALSE(m_World.m_Collection->UpdateFence(CEvent::Infinite));
		EXPECT_FALSE(instance->IsRegistered());
		EXPECT_FALSE(instance->Started());
		EXPECT_EQ(stops, 1u);
		EXPECT_FALSE(instance->RemoveImmediate());
		EXPECT_TRUE(instance->Start(args));
		EXPECT_TRUE(instance->IsRegistered());
		// The collection's teardown ends the instance, which must not reach
		// this test's counter any more.
		instance->m_StopNotifier.Clear();
	}

	TEST_F(EffectInstance, StartWithoutMapLogsOnceAndFails)
	{
		m_World.m_Collection = Mem::New<CParticleMediumCollection>();
		PParticleEffectInstance	instance = m_World.m_Effect->Instantiate(m_World.m_Collection.Get());
		QwTest::CScopedCapture	capture;
		SEffectStartArgs		args;
		EXPECT_FALSE(instance->Start(args));
		EXPECT_EQ(CountMessages(capture, "No compiled connection-map in effect \"tests/instances.qwfx\""), 1u);
		EXPECT_FALSE(instance->IsRegistered());
		EXPECT_EQ(m_World.m_Collection->EffectCount(), 0u);
		EXPECT_EQ(m_World.m_Effect->Instantiate(nullptr), nullptr);
	}

	TEST_F(EffectInstance, DeferredStartQueuesAtTheNextUpdate)
	{
		m_World.Install(1);
		// Started while an update runs (from its completion notice, before the
		// fence is posted): the layers' queries wait for the next update.
		PParticleEffectInstance	instance;
		PParticleEffectInstance	keepAlive = m_World.Start();
		struct SStarter { CInstanceWorld *m_World; PParticleEffectInstance *m_Out; } starter{ &m_World, &instance };
		const CParticleMediumCollection::CCollectionListeners::SCallback	listener = CParticleMediumCollection::CCollectionListeners::Make(&starter,
			[](void *s, CParticleMediumCollection *collection)
			{
				SStarter	&st = *static_cast<SStarter*>(s);
				EXPECT_TRUE(collection->UpdatePending());
				if (*st.m_Out == nullptr)
					*st.m_Out = st.m_World->Start();
			});
		ASSERT_TRUE(m_World.m_Collection->m_OnUpdateComplete.Add(listener));
		m_World.m_Collection->UpdateDt(0.0f);
		EXPECT_FALSE(m_World.m_Collection->UpdateFence(CEvent::Infinite));
		m_World.m_Collection->m_OnUpdateComplete.Remove(listener);
		ASSERT_NE(instance, nullptr);
		// The update spawned the first instance's request; the second one's
		// waits for the next update, which spawns it.
		constexpr u32	kSpawned = 3;
		EXPECT_EQ(m_World.m_Collection->StatsCounter(kSpawned), 1u);
		EXPECT_EQ(m_World.m_Collection->StartQueryCount(), 1u);
		EXPECT_TRUE(instance->IsRegistered());
		m_World.m_Collection->UpdateDt(0.0f);
		EXPECT_FALSE(m_World.m_Collection->UpdateFence(CEvent::Infinite));
		EXPECT_EQ(m_World.m_Collection->StatsCounter(kSpawned), 2u);
		EXPECT_EQ(m_World.m_Collection->StartQueryCount(), 0u);
	}

	TEST_F(EffectInstance, TransformsFromPositionAndFromPointers)
	{
		m_World.Install(1);
		SEffectStartArgs	args;
		args.m_Position = CFloat3(1.0f, 2.0f, 3.0f);
		args.m_Orientation = CQuaternion(0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f));	// 90 degrees about z
		PParticleEffectInstance	owned = m_World.Start(args);
		const SEffectTransforms	&t = owned->Transforms();
		ASSERT_NE(t.m_WorldTransforms, nullptr);
		EXPECT_EQ(t.m_WorldTransforms, owned->OwnedTransform());
		EXPECT_EQ(t.m_WorldTransformsPrevious, t.m_WorldTransforms);
		EXPECT_EQ(t.m_Position, CFloat3(0.0f));
		const CFloat4x4	&m = *t.m_WorldTransforms;
		EXPECT_NEAR(m[0].y(), 1.0f, 1e-6f);		// x maps to y
		EXPECT_NEAR(m[1].x(), -1.0f, 1e-6f);
		EXPECT_EQ(m[3], CFloat4(1.0f, 2.0f, 3.0f, 1.0f));
		ASSERT_NE(t.m_WorldVelocity, nullptr);
		EXPECT_EQ(*t.m_WorldVelocity, CFloat3(0.0f));

		CFloat4x4	host = CFloat4x4::Identity();
		host[3] = CFloat4(5.0f, 0.0f, 0.0f, 1.0f);
		CFloat3		velocity(0.0f, 1.0f, 0.0f);
		SEffectStartArgs	hostArgs;
		hostArgs.m_WorldTransforms = &host;
		hostArgs.m_WorldVelocity = &velocity;
		PParticleEffectInstance	instance = m_World.Start(hostArgs);
		EXPECT_EQ(instance->Transforms().m_WorldTransforms, &host);
		EXPECT_EQ(instance->Transforms().m_WorldTransformsPrevious, &host);
		EXPECT_EQ(instance->Transforms().m_WorldVelocityPrevious, &velocity);
		EXPECT_EQ(instance->ApplyTransform(host), nullptr);		// only for an owned block
		CFloat4x4	shift = CFloat4x4::Identity();
		shift[3] = CFloat4(0.0f, 0.0f, 1.0f, 1.0f);
		ASSERT_NE(owned->ApplyTransform(shift), nullptr);
		EXPECT_EQ((*owned->OwnedTransform())[3], CFloat4(1.0f, 2.0f, 4.0f, 1.0f));

	}

	TEST_F(EffectInstance, ParametersReachTheRow)
	{
		m_World.Install(1, 0);
		PParticleEffectInstance	instance = m_World.Start();
		const CEffectID			id = instance->ID();
		const struct { float in, out; } biases[] = { { 3.0f, 1.0f }, { -7.0f, -1.0f }, { 0.25f, 0.25f } };
		for (const auto &b : biases)
		{
			instance->SetLODBias(b.in);
			EXPECT_EQ(instance->LODBias(), b.out);
			EXPECT_EQ(Data().LODBias(id), b.out);
		}
		// Without the effect's feature bits these change nothing.
		instance->SetTimeScale(2.0f);
		instance->SetVisible(false);
		instance->SetTeleport(true);
		EXPECT_EQ(instance->TimeScale(), 1.0f);
		EXPECT_EQ(Data().TimeScale(id), 1.0f);
		EXPECT_TRUE(instance->Visible());
		EXPECT_EQ(Data().State(id) & (StateDataBit_TeleportRequested | StateDataBit_TeleportGiven), 0);

		instance->SetStaticMask(0x4);
		EXPECT_EQ(Data().AlwaysDirty(id) & 0x0E, 0x0A);
		EXPECT_EQ(instance->Flags() & 0x0Eu, 0x4u);
		instance->RequestRefresh(0xF0 | 0x2);
		EXPECT_EQ(instance->PendingRefresh(), 0x2u);
		instance->SetRunning(false);
		EXPECT_EQ(Data().State(id) & StateDataBit_Running, 0);
		EXPECT_NE(instance->UniqueId(), 0xFFFFFFFFu);
	}

	TEST_F(EffectInstance, FeatureGatedSetters)
	{
		m_World.Install(1, 0x0E);
		PParticleEffectInstance	instance = m_World.Start();
		const CEffectID			id = instance->ID();
		const u32	before = Data().NonUnitTimeScaleCount();
		instance->SetTimeScale(2.0f);
		EXPECT_EQ(Data().TimeScale(id), 2.0f);
		EXPECT_EQ(Data().NonUnitTimeScaleCount(), before + 1);
		instance->SetTimeScale(1.0f);
		EXPECT_EQ(Data().NonUnitTimeScaleCount(), before);
		instance->SetVisible(false);
		EXPECT_EQ(Data().State(id) & StateDataBit_Visible, 0);
		instance->SetTeleport(true);
		EXPECT_EQ(Data().State(id) & (StateDataBit_TeleportRequested | StateDataBit_TeleportGiven), StateDataBit_TeleportRequested | StateDataBit_TeleportGiven);
		EXPECT_NE(Data().PendingDirty(id) & 0x2, 0);
		m_World.m_Collection->UpdateDt(0.0f);
		EXPECT_NE(Data().State(id) & StateDataBit_Teleporting, 0);
	}

	TEST_F(EffectInstance, Bounds)
	{
		m_World.Install(1);
		SEffectStartArgs	args;
		args.m_Position = CFloat3(10.0f, 0.0f, 0.0f);
		args.m_Orientation = CQuaternion(0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f));
		PParticleEffectInstance	instance = m_World.Start(args);
		CAABB	box;
		instance->ComputeBounds(box);		// None: a point at the instance
		EXPECT_EQ(box.m_Min, CFloat3(10.0f, 0.0f, 0.0f));
		EXPECT_EQ(box.m_Max, CFloat3(10.0f, 0.0f, 0.0f));

		m_World.m_Effect->BoundsMode = CParticleEffect::BoundsMode_ExplicitLocal;
		m_World.m_Effect->StaticBoundsMin = CFloat3(-1.0f, -2.0f, -3.0f);
		m_World.m_Effect->StaticBoundsMax = CFloat3(1.0f, 2.0f, 3.0f);
		instance->ComputeBounds(box);		// x and y swap under the 90-degree turn
		for (u32 k = 0; k < 3; ++k)
		{
			const float	lo[3] = { 8.0f, -1.0f, -3.0f }, hi[3] = { 12.0f, 1.0f, 3.0f };
			EXPECT_NEAR(box.m_Min[k], lo[k], 1e-5f);
			EXPECT_NEAR(box.m_Max[k], hi[k], 1e-5f);
		}
		m_World.m_Effect->BoundsMode = CParticleEffect::BoundsMode_ExplicitWorld;
		instance->ComputeBounds(box);
		EXPECT_EQ(box.m_Min, CFloat3(9.0f, -2.0f, -3.0f));
		EXPECT_EQ(box.m_Max, CFloat3(11.0f, 2.0f, 3.0f));
	}

	TEST_F(EffectInstance, UnlinkDetachesEveryInstanceOnce)
	{
		m_World.Install(2);
		PParticleAttributeDeclaration	a = m_World.Attr("A", BaseType_Float);
		m_World.SetAttributes({ a.Get() });
		u32	stops = 0;
		std::vector<PParticleEffectInstance>	instances;
		for (u32 i = 0; i < 3; ++i)
		{
			instances.push_back(m_World.Start());
			const float	v = 0.5f;
			EXPECT_TRUE(instances.back()->SetRawAttribute(0, BaseType_Float, &v, false));
			instances.back()->m_StopNotifier.Add(TCallbackChain<PParticleEffectInstance>::Make(&stops, [](void *n, PParticleEffectInstance) { ++*static_cast<u32*>(n); }));
		}
		// A collection gone before the unlink left no listener behind.
		PParticleMediumCollection	gone = Mem::New<CParticleMediumCollection>();
		ASSERT_TRUE(m_World.m_Effect->InstallInMediumCollection(gone.Get(), false));
		EXPECT_EQ(m_World.m_Effect->m_OnUnlink.Count(), 2u);
		gone = nullptr;
		EXPECT_EQ(m_World.m_Effect->m_OnUnlink.Count(), 1u);
		m_World.m_Effect->VirtualUnlink();
		EXPECT_EQ(stops, 3u);
		EXPECT_EQ(m_World.m_Effect->m_OnUnlink.Count(), 0u);
		EXPECT_FALSE(m_World.m_Collection->IsEffectInstalled(m_World.m_Effect.Get()));
		for (const PParticleEffectInstance &instance : instances)
		{
			EXPECT_FALSE(instance->IsRegistered());
			EXPECT_FALSE(instance->Started());
			EXPECT_EQ(instance->Effect(), nullptr);
			EXPECT_EQ(instance->AttributeOverrides(), nullptr);
			EXPECT_EQ(instance->Transforms().m_WorldTransforms, nullptr);
			EXPECT_EQ(instance->OwnedTransform(), nullptr);
		}
	}

	TEST_F(EffectInstance, RawAttributesAreCheckedClampedAndWrittenThrough)
	{
		m_World.Install(1);
		PParticleAttributeDeclaration	f = m_World.Attr("F", BaseType_Float, 0.0f, 1.0f);
		PParticleAttributeDeclaration	i = m_World.Attr("I", BaseType_Int);
		PParticleAttributeDeclaration	b = m_World.Attr("B", BaseType_Bool2);
		m_World.SetAttributes({ f.Get(), i.Get(), b.Get() });
		PParticleEffectInstance	instance = m_World.m_Effect->Instantiate(m_World.m_Collection.Get());
		EXPECT_EQ(instance->FindAttributeId(CString("missing")), CGuid::INVALID);
		const float	big = 2.5f;
		EXPECT_FALSE(instance->SetRawAttribute(CGuid::INVALID, BaseType_Float, &big, false));
		const u32	fi = instance->FindAttributeId(CString("F"));
		const u32	ii = instance->FindAttributeId(CString("I"));
		const u32	bi = instance->FindAttributeId(CString("B"));
		ASSERT_EQ(fi, 0u);

		// Before the start: the overrides hold the value; the start writes it.
		EXPECT_TRUE(instance->SetRawAttribute(fi, BaseType_Float, &big, false));
		ASSERT_NE(instance->AttributeOverrides(), nullptr);
		float	out = 0.0f;
		EXPECT_TRUE(instance->GetRawAttribute(fi, BaseType_Float, &out, false));
		EXPECT_EQ(out, 1.0f);
		SEffectStartArgs	args;
		ASSERT_TRUE(instance->Start(args));
		alignas(16) u8	row[16];
		ASSERT_TRUE(m_World.m_Collection->ReadEffectAttribute(4, 0, instance->ID(), row));
		EXPECT_EQ(*reinterpret_cast<float*>(row), 1.0f);

		EXPECT_TRUE(instance->SetRawAttribute(fi, BaseType_Float, &big, true));
		ASSERT_TRUE(m_World.m_Collection->ReadEffectAttribute(4, 0, instance->ID(), row));
		EXPECT_EQ(*reinterpret_cast<float*>(row), 2.5f);
		EXPECT_EQ(SAttributesContainer::AttributeValues(instance->AttributeOverrides())[fi].m_Float[0], 2.5f);

		// A type mismatch changes nothing.
		const float	asFloat = 7.0f;
		EXPECT_FALSE(instance->SetRawAttribute(ii, BaseType_Float, &asFloat, false));
		s32	intOut = -1;
		EXPECT_TRUE(instance->GetRawAttribute(ii, BaseType_Int, &intOut, false));
		EXPECT_EQ(intOut, 0);
		EXPECT_FALSE(instance->GetRawAttribute(ii, BaseType_Float, &intOut, false));

		const u8	bools[2] = { 1, 0 };
		EXPECT_TRUE(instance->SetRawAttribute(bi, BaseType_Bool2, bools, false));
		EXPECT_EQ(SAttributesContainer::AttributeValues(instance->AttributeOverrides())[bi].m_Bytes[0], 0xFF);
		EXPECT_EQ(SAttributesContainer::AttributeValues(instance->AttributeOverrides())[bi].m_Bytes[1], 0x00);
		ASSERT_TRUE(m_World.m_Collection->ReadEffectAttribute(2, 0, instance->ID(), row));
		EXPECT_EQ(row[0], 0xFF);
		EXPECT_EQ(row[1], 0x00);
		u8	boolsOut[2] = { 9, 9 };
		EXPECT_TRUE(instance->GetRawAttribute(bi, BaseType_Bool2, boolsOut, false));
		EXPECT_EQ(boolsOut[0], 1);
		EXPECT_EQ(boolsOut[1], 0);
	}

	TEST_F(EffectInstance, RegisteredInstanceWithoutOverridesReadsItsRow)
	{
		m_World.Install(1);
		PParticleAttributeDeclaration	f = m_World.Attr("F", BaseType_Float, 0.0f, 10.0f);
		m_World.SetAttributes({ f.Get() });
		PParticleEffectInstance	instance = m_World.Start();
		ASSERT_EQ(instance->AttributeOverrides(), nullptr);
		const float	value = 4.0f;
		ASSERT_TRUE(m_World.m_Collection->WriteEffectAttribute(4, 0, instance->ID(), &value));
		float	out = 0.0f;
		EXPECT_TRUE(instance->GetRawAttribute(0, BaseType_Float, &out, false));
		EXPECT_EQ(out, 4.0f);
		// The first overrides of a registered instance keep the row's values.
		instance->ResetAttributes();
		ASSERT_NE(instance->AttributeOverrides(), nullptr);
		EXPECT_EQ(SAttributesContainer::AttributeValues(instance->AttributeOverrides())[0].m_Float[0], 4.0f);
	}

	TEST_F(EffectInstance, SamplerOverridesAndDefaults)
	{
		m_World.Install(1);
		TRefPtr<CResourceDescriptor_Grid>	grid = m_World.m_File->New<CResourceDescriptor_Grid>();
		PParticleAttributeSamplerDeclaration	withDefault = m_World.Sampler("G", grid.Get());
		PParticleAttributeSamplerDeclaration	withoutDefault = m_World.Sampler("N", nullptr);
		m_World.SetAttributes({ withDefault.Get(), withoutDefault.Get() });
		PParticleEffectInstance	instance = m_World.m_Effect->Instantiate(m_World.m_Collection.Get());
		EXPECT_EQ(instance->AttributeSamplerCount(), 2u);
		const u32	g = instance->FindAttributeSamplerId(CString("G"));
		const u32	n = instance->FindAttributeSamplerId(CString("N"));
		TRefPtr<CParticleSamplerDescriptor_Grid_Default>	mine = Mem::New<CParticleSamplerDescriptor_Grid_Default>();
		EXPECT_TRUE(instance->SetAttributeSampler(g, mine));
		EXPECT_EQ(SAttributesContainer::AttributeSamplers(instance->AttributeOverrides())[g], mine);
		EXPECT_TRUE(instance->SetAttributeSampler(g, nullptr));
		EXPECT_EQ(SAttributesContainer::AttributeSamplers(instance->AttributeOverrides())[g], withDefault->GetDefaultSamplerDescriptor());
		EXPECT_TRUE(instance->SetAttributeSampler(n, mine));
		EXPECT_TRUE(instance->SetAttributeSampler(n, nullptr));
		EXPECT_EQ(SAttributesContainer::AttributeSamplers(instance->AttributeOverrides())[n], nullptr);
		EXPECT_FALSE(instance->SetAttributeSampler(7, mine));
	}

	TEST_F(EffectInstance, KillsOfAnUnregisteredInstanceOnlyStopIt)
	{
		m_World.Install(1);
		PParticleEffectInstance	instance = m_World.m_Effect->Instantiate(m_World.m_Collection.Get());
		instance->SetRunning(true);
		instance->KillDeferred();
		EXPECT_EQ(instance->Flags() & 1u, 0u);
		instance->KillImmediate();
		CEffectAsyncContext		context;
		Threads::PAbstractPool	pool;
		instance->KillAsync(context, pool);
		EXPECT_FALSE(context.Pending());
		EXPECT_FALSE(context.Wait(true, pool));
		EXPECT_FALSE(m_World.m_Collection->HasKillRequests());
		EXPECT_FALSE(instance->RemoveImmediate());
	}

	TEST_F(EffectInstance, KillImmediateClearsOnlyTheInstancesParticles)
	{
		m_World.Install(2);
		PParticleEffectInstance	killed = m_World.Start();
		PParticleEffectInstance	other = m_World.Start();
		for (u32 layer = 0; layer < 2; ++layer)
		{
			CParticleMedium	*medium = m_World.Medium(layer);
			ASSERT_TRUE(medium->AppendParticles(killed->ID(), 40 + layer));
			ASSERT_TRUE(medium->AppendParticles(other->ID(), 30));
			ASSERT_TRUE(medium->AppendParticles(killed->ID(), 50));
		}
		killed->KillImmediate();
		EXPECT_NE(Data().State(killed->ID()) & StateDataBit_KillSwitch, 0);
		EXPECT_EQ(Data().State(other->ID()) & StateDataBit_KillSwitch, 0);
		for (u32 layer = 0; layer < 2; ++layer)
		{
			CParticleStream_MainMemory	&stream = *static_cast<CParticleStorage_MainMemory*>(m_World.Medium(layer)->Storage())->MainStream();
			EXPECT_EQ(stream.ParticleCount(), 30u);
			stream.LockPages();
			for (u32 p = 0; p < stream.PageCount(); ++p)
			{
				const CParticlePage	*page = stream.Pages()[p].Get();
				const CEffectID		*ids = reinterpret_cast<const CEffectID*>(page->StreamData(0));
				for (u32 i = 0; i < page->Count(); ++i)
					EXPECT_EQ(ids[i], other->ID());
			}
			stream.UnlockPages();
		}
		// Its spawns end at the next update, which removes it.
		m_World.m_Collection->UpdateDt(0.0f);
		EXPECT_FALSE(m_World.m_Collection->UpdateFence(CEvent::Infinite));
		EXPECT_FALSE(killed->IsRegistered());
		EXPECT_TRUE(other->IsRegistered());

		// A removed instance's queued spawns never reach the row's next owner.
		const CEffectID	otherID = other->ID();
		other->_OnEffectDestroyed();
		PParticleEffectInstance	next = m_World.Start();
		EXPECT_EQ(next->ID(), otherID);
		EXPECT_EQ(static_cast<CParticleUpdater_CPU*>(m_World.Medium(0)->Updater())->PendingSpawnCount(), 1u);
		next->KillDeferred();
		m_World.m_Collection->UpdateDt(0.0f);
		EXPECT_FALSE(m_World.m_Collection->UpdateFence(CEvent::Infinite));
		EXPECT_FALSE(next->IsRegistered());
	}

	TEST_F(EffectInstance, KillAsyncAndWait)
	{
		m_World.Install(1);
		// A pool without workers runs its jobs only while someone waits on it.
		Threads::PAbstractPool	pool = Mem::New<CWorkerThreadPool>();
		ASSERT_NE(pool, nullptr);
		PParticleEffectInstance	empty = m_World.Start();
		PParticleEffectInstance	full = m_World.Start();
		PParticleEffectInstance	other = m_World.Start();
		CParticleMedium	*medium = m_World.Medium(0);
		ASSERT_TRUE(medium->AppendParticles(full->ID(), 60));
		ASSERT_TRUE(medium->AppendParticles(other->ID(), 30));

		CEffectAsyncContext	context;
		full->KillAsync(context, pool);
		EXPECT_TRUE(context.Pending());
		EXPECT_FALSE(context.Wait(false, pool));		// nothing ran yet
		EXPECT_EQ(m_World.m_Collection->AsyncMediumsHolds(), 1u);
		EXPECT_TRUE(context.Wait(true, pool));
		EXPECT_FALSE(context.Wait(false, pool));
		EXPECT_EQ(m_World.m_Collection->AsyncMediumsHolds(), 0u);
		EXPECT_EQ(static_cast<CParticleStorage_MainMemory*>(medium->Storage())->MainStream()->ParticleCount(), 30u);

		// No particles anywhere: the merge job is queued at once.
		CEffectAsyncContext	second;
		empty->KillAsync(second, pool);
		EXPECT_TRUE(second.Wait(true, pool));
		EXPECT_FALSE(second.Pending());
	}
}

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	TEST(EffectInstanceGrids, StartGivesEachGridSamplerAZeroedBuffer)
	{
		CInstanceWorld	world;
		ASSERT_TRUE(world.m_Scope.m_Ok);
		world.Install(1);
		TRefPtr<CResourceDescriptor_Grid>	grid = world.m_File->New<CResourceDescriptor_Grid>();
		CInstanceWorld::Set(grid.Get(), "Order", u32(2));
		CInstanceWorld::Set(grid.Get(), "Type", u32(10));			// float2
		CInstanceWorld::Set(grid.Get(), "Dimensions4", CUint4(4, 3, 7, 7));
		PParticleAttributeSamplerDeclaration	decl = world.Sampler("Grid", grid.Get());
		CInstanceWorld::Set(decl.Get(), "ExportedType", s32(CParticleAttributeSamplerDeclaration::SamplerType_Grid));
		world.SetAttributes({ decl.Get() });
		PParticleEffectInstance	instance = world.Start();
		ASSERT_NE(instance->AttributeOverrides(), nullptr);
		const PParticleSamplerDescriptor	&slot = SAttributesContainer::AttributeSamplers(instance->AttributeOverrides())[0];
		ASSERT_NE(slot, nullptr);
		ASSERT_EQ(slot->SamplerKindID(), CParticleSamplerDescriptor_Grid_Default::ClassSamplerKindID());
		const CParticleSamplerDescriptor_Grid_Default	*sampler = static_cast<const CParticleSamplerDescriptor_Grid_Default*>(slot.Get());
		EXPECT_EQ(sampler->m_Dimensions, CUint4(4, 3, 1, 1));
		EXPECT_EQ(sampler->m_ElementType, u32(BaseType_Float2));
		ASSERT_EQ(sampler->m_DataSizeInBytes, 4u * 3u * 8u);
		ASSERT_NE(sampler->m_Data, nullptr);
		EXPECT_EQ(reinterpret_cast<uintptr_t>(sampler->m_Data) % 16, 0u);
		for (u32 i = 0; i < sampler->m_DataSizeInBytes; ++i)
			EXPECT_EQ(static_cast<const u8*>(sampler->m_Data)[i], 0);

		// A grid description of a size beyond 2 GiB (a negative count read as unsigned) refuses the start.
		CInstanceWorld::Set(grid.Get(), "Dimensions4", CUint4(u32(-4), 3, 1, 1));
		PParticleEffectInstance	refused = world.m_Effect->Instantiate(world.m_Collection.Get());
		SEffectStartArgs		args;
		EXPECT_FALSE(refused->Start(args));
		EXPECT_TRUE(refused->IsRegistered());		// its row stays until a kill or a removal
		EXPECT_FALSE(refused->Started());
		EXPECT_TRUE(refused->RemoveImmediate());
	}
}
