// The integration singleton against the Godot stand-in: its start-up steps
// and their failures, the order of its shutdown, the project settings it
// loads, the frame's matrices, and the render seam on the render thread.
#include "qw_godot_env.h"

#include "qw_plugin.h"
#include "internal/editor/qw_baker.h"
#include "internal/qw_project_settings.h"
#include "internal/qw_scene.h"

#include "kr_kernel.h"
#include "kr_mem.h"

#include <godot/classes/rendering_server.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "standin/error_log.hpp"
#include "standin/threads.hpp"

using namespace Flarewisp;

namespace
{
	// What the objects of the plug-in went through, in order.
	struct SJournal
	{
		// Guards m_Events alone, which a render thread and the test's own thread both append to.
		// The allocation counter and m_Freed are written without it.
		std::mutex					m_Lock;
		std::vector<std::string>	m_Events;
		std::vector<void*>			m_Freed;
		int							m_Allocations = 0;
		int							m_FailAt = 0;		// 1-based; 0: none fails
		// These two flags form a handshake. The test raises m_HoldRender to park RenderFrame in
		// its loop, then waits on m_InRender to know that a render has really got there.
		std::atomic<bool>			m_HoldRender{ false };
		std::atomic<bool>			m_InRender{ false };

		void	Add(const std::string &event) { std::lock_guard<std::mutex> guard(m_Lock); m_Events.push_back(event); }
		// Returns a copy made under the lock, so a test can compare the list while another thread
		// goes on adding to it.
		std::vector<std::string>	Events() { std::lock_guard<std::mutex> guard(m_Lock); return m_Events; }
	};
	// The allocation hooks are plain functions and the plug-in makes the renderer itself, so
	// neither can be handed a journal. SetUp points this at the fixture's own and TearDown clears
	// it, so the hooks may only run in between.
	SJournal	*g_Journal = nullptr;

	void	*_Alloc(u64 size, u32 alignment)
	{
		// The count goes up before the comparison, so a refused call is counted too and an
		// m_FailAt of 0 never matches. With m_FailAt at 3, two calls succeed, the third returns
		// null and a fourth would succeed again.
		if (++g_Journal->m_Allocations == g_Journal->m_FailAt)
			return nullptr;
		return Mem::_RawAlloc(size, alignment, Mem::Alloc_Default, Mem::AllocFlag_Object);
	}

	void	_Free(void *memory)
	{
		// Only the address is kept, for comparison with pointers taken earlier; nothing reads
		// through it after the release.
		g_Journal->m_Freed.push_back(memory);
		Mem::_RawFree(memory, Mem::Alloc_Default, Mem::AllocFlag_Object);
	}

	class CFakeRenderer : public IQWGodotRenderer
	{
	public:
		~CFakeRenderer() override { g_Journal->Add("destroyed"); }
		void	Install(CParticleMediumCollection *collection) override
		{
			// Asks the singleton for its scene during the call, so the scene must already be
			// published when the renderer is installed.
			g_Journal->Add(collection == QWPlugin::get_scene()->MediumCollection() ? "installed" : "installed elsewhere");
		}
		// The text tells whether the scene could still be reached at this moment, which pins the
		// renderer's removal before the scene's.
		void	Uninstall() override { g_Journal->Add(QWPlugin::get_scene() != nullptr ? "uninstalled" : "uninstalled without scene"); }
		void	RenderFrame(TStridedMemoryView<const SQWSceneView> views, const godot::RID &scenario) override
		{
			// Raised before the wait. Raised after it, the test would wait for this flag while the
			// render waited for the test to lift the hold, and neither would go on.
			g_Journal->m_InRender = true;
			while (g_Journal->m_HoldRender)
				std::this_thread::yield();
			g_Journal->Add("rendered " + std::to_string(views.Count()) + " " + std::to_string(scenario.get_id()));
			g_Journal->m_InRender = false;
		}
	};

	class PluginTest : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(QwGodotTest::EnterGodot());
			// A runtime left over from an earlier test would falsify the start-up checks. A fatal
			// failure in SetUp keeps the test body from running.
			ASSERT_FALSE(QwGodotTest::AnyLibraryStarted());
			g_Journal = &m_Journal;
			m_Steps = QwGodotTest::StepsPrintingOn(m_StepErrors);
			m_Parts = QWPlugin::SParts::Deliverable();
			// The parts hold a pointer, so a test that changes m_Steps after SetUp also changes
			// what copies of m_Parts will use.
			m_Parts.m_Steps = &m_Steps;
			m_Parts.m_Alloc = &_Alloc;
			m_Parts.m_Free = &_Free;
			m_Parts.m_Renderer = SQWGodotRendererKind::Of<CFakeRenderer>();
			// Drops whatever the set-up printed, so the first check in a test sees only its own
			// errors.
			QwGodotTest::TakeErrors();
		}

		void	TearDown() override
		{
			// Each test has to destroy its singleton before it ends, since that is what stops the
			// runtime.
			EXPECT_FALSE(QwGodotTest::AnyLibraryStarted());
			fclose(m_StepErrors);
			g_Journal = nullptr;
		}

		// The "ALREADY ..." lines the steps printed.
		std::string	StepErrors()
		{
			// The stream was last written to, and C asks for a flush or a reposition before it is
			// read.
			fflush(m_StepErrors);
			// Reads from the start and removes nothing, so a line printed in one round of a loop
			// shows up again in later rounds.
			rewind(m_StepErrors);
			std::string	text;
			char		buffer[256];
			while (fgets(buffer, sizeof(buffer), m_StepErrors) != nullptr)
				text += buffer;
			return text;
		}

		SJournal				m_Journal;
		FILE					*m_StepErrors = tmpfile();
		QWStartup::SSteps		m_Steps;
		QWPlugin::SParts		m_Parts;
		QwGodotTest::CResourceFolder	m_Folder;
	};
}

TEST_F(PluginTest, StartsInStepsAndShutsDownSettingsBakerRendererScene)
{
	QWPlugin::create_singleton(m_Parts);
	QWPlugin	*plugin = QWPlugin::get_singleton();
	EXPECT_EQ(QWPlugin::get_scene(), nullptr);
	ASSERT_TRUE(plugin->startup());
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
	EXPECT_TRUE(plugin->is_running());
	// The addresses are kept as plain pointers because the getters return null after the shutdown,
	// when they are compared with the freed ones.
	void	*const settings = QWPlugin::get_project_settings();
	void	*const baker = QWPlugin::get_baker();
	void	*const scene = QWPlugin::get_scene();
	ASSERT_NE(settings, nullptr);
	ASSERT_NE(baker, nullptr);
	ASSERT_NE(scene, nullptr);
	// Startup only creates the baker and the settings: preparing the one and loading the other are
	// left for later.
	EXPECT_FALSE(QWPlugin::get_baker()->m_Prepared);
	EXPECT_FALSE(QWPlugin::get_project_settings()->is_loaded());
	EXPECT_EQ(m_Journal.Events(), std::vector<std::string>{ "installed" });
	// Four object allocations: baker, settings, scene, renderer.
	EXPECT_EQ(m_Journal.m_Allocations, 4);

	plugin->shutdown();
	EXPECT_FALSE(plugin->is_running());
	EXPECT_EQ(QWPlugin::get_project_settings(), nullptr);
	EXPECT_EQ(QWPlugin::get_baker(), nullptr);
	EXPECT_EQ(QWPlugin::get_scene(), nullptr);
	ASSERT_EQ(m_Journal.m_Freed.size(), 4u);
	EXPECT_EQ(m_Journal.m_Freed[0], settings);
	EXPECT_EQ(m_Journal.m_Freed[1], baker);
	// Entry 2 has no address to compare with, as the test never holds the renderer's. With the
	// other three placed, it is the one left over.
	EXPECT_EQ(m_Journal.m_Freed[3], scene);
	EXPECT_EQ(m_Journal.Events(), (std::vector<std::string>{ "installed", "uninstalled", "destroyed" }));
	// The runtime still runs until the singleton goes; a second shutdown does nothing.
	EXPECT_TRUE(QwGodotTest::AnyLibraryStarted());
	plugin->shutdown();
	EXPECT_EQ(m_Journal.m_Freed.size(), 4u);
	QWPlugin::destroy_singleton();
	EXPECT_FALSE(QwGodotTest::AnyLibraryStarted());
	EXPECT_EQ(StepErrors(), "");
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

TEST_F(PluginTest, EachFailedStepReportsAndLeavesItsObjectsToTheEnd)
{
	struct SCase
	{
		const char	*m_Name;
		bool		m_WrongVersion;
		bool		m_HasBaker;
		// Allocations come in the order baker, settings, scene, renderer. Failing the third leaves
		// two objects made, so m_Created is m_FailAt - 1; a refused runtime stops before the
		// first.
		int			m_FailAt;
		const char	*m_Condition;
		const char	*m_Message;
		int			m_Created;		// objects made before the failure
	};
	const SCase	cases[] =
	{
		{ "refusing runtime", true, true, 0, "Condition \"!launched_flarewisp\" is true. Returning: false", "Couldn't startup Flarewisp.", 0 },
		{ "baker", false, true, 1, "Condition \"baker == nullptr\" is true. Returning: false", "Couldn't create Flarewisp baker.", 0 },
		{ "settings", false, true, 2, "Condition \"project_settings == nullptr\" is true. Returning: false", "Couldn't create Flarewisp project settings.", 1 },
		{ "scene", false, true, 3, "Condition \"scene == nullptr\" is true. Returning: false", "Couldn't create Flarewisp scene.", 2 },
		{ "renderer", false, true, 4, "Condition \"renderer == nullptr\" is true. Returning: false", "Couldn't create Flarewisp Godot renderer.", 3 },
		// The export template has no baker step: the first allocation is the settings'.
		{ "template settings", false, false, 1, "Condition \"project_settings == nullptr\" is true. Returning: false", "Couldn't create Flarewisp project settings.", 0 },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		// m_FailAt is compared with a running count, so each case must start again from zero.
		m_Journal.m_Allocations = 0;
		m_Journal.m_Freed.clear();
		m_Journal.m_FailAt = c.m_FailAt;
		m_Steps.m_HasBaker = c.m_HasBaker;
		// Works on a copy, so the altered version number does not carry over into the next case.
		QWPlugin::SParts	parts = m_Parts;
		if (c.m_WrongVersion)
			parts.m_RuntimeVersion = Kernel::BuildVersion().m_Version ^ (1u << 24);	// another minor version
		QWPlugin::create_singleton(parts);
		EXPECT_FALSE(QWPlugin::get_singleton()->startup());
		const std::vector<std::string>	errors = QwGodotTest::TakeFailures();
		EXPECT_EQ(QwGodotTest::CountContaining(errors, std::string(c.m_Condition) + "|" + c.m_Message), 1u);
		EXPECT_FALSE(QWPlugin::get_singleton()->is_running());
		// A failed startup leaves the objects it made within reach. The baker is there when the
		// step exists and at least one object was created, which the "template settings" case
		// rules out.
		EXPECT_EQ(QWPlugin::get_baker() != nullptr, c.m_HasBaker && c.m_Created >= 1);
		// After a failed allocation the runtime stays up until destroy_singleton; only the refused
		// version leaves nothing started.
		EXPECT_EQ(QwGodotTest::AnyLibraryStarted(), !c.m_WrongVersion);
		// Frames that still arrive are skipped.
		QWPlugin::get_singleton()->update(godot::Transform3D(), godot::Projection(), 0.016f);
		QWPlugin::get_singleton()->render(godot::RID());
		QWPlugin::destroy_singleton();
		// Exactly the objects made before the failure are freed, so the allocation that returned
		// null is not passed to _Free.
		EXPECT_EQ(int(m_Journal.m_Freed.size()), c.m_Created);
		EXPECT_FALSE(QwGodotTest::AnyLibraryStarted());
		// A refusing runtime is never shut down: no "ALREADY RELEASED" lines.
		EXPECT_EQ(StepErrors(), "");
		EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
	}
}

TEST_F(PluginTest, ProjectSettingsArriveAsUtf8AndLoad)
{
	m_Steps.m_ReadsProjectFile = false;		// the export template mounts the stored root
	// The two escaped bytes are one accented letter in UTF-8. Writing a file into the folder makes
	// the root exist for the mount.
	m_Folder.Write("res://p\xc3\xa9/keep", "");
	QWPlugin::create_singleton(m_Parts);
	ASSERT_TRUE(QWPlugin::get_singleton()->startup());
	QWPluginSettings	values;
	values.debug_baked_effects = true;
	values.source_pack_root = godot::String::utf8("res://p\xc3\xa9");
	QWPlugin::set_project_settings(values);
	const QWProjectSettings	*settings = QWPlugin::get_project_settings();
	EXPECT_EQ(settings->m_SourcePack.Data(), nullptr);		// empty: no string at all
	EXPECT_TRUE(settings->m_DebugBakedEffects);
	EXPECT_STREQ(settings->m_PackRoot.Str(), "res://p\xc3\xa9");
	// set_project_settings loads at once; no separate load call is made here.
	EXPECT_TRUE(settings->is_loaded());
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
	QWPlugin::get_singleton()->shutdown();
	QWPlugin::destroy_singleton();
}

TEST_F(PluginTest, ViewMatricesFromGodotTransforms)
{
	// Sixteen different values, so that a swapped row, column or sign cannot go unnoticed.
	const godot::Projection	projection(godot::Vector4(1, 2, 3, 4), godot::Vector4(5, 6, 7, 8), godot::Vector4(9, 10, 11, 12), godot::Vector4(13, 14, 15, 16));
	const CFloat4x4			p = QWPlugin::projection_matrix(projection);
	// P's rows gather the columns' components.
	EXPECT_EQ(p[0], CFloat4(1, 5, 9, 13));
	EXPECT_EQ(p[3], CFloat4(4, 8, 12, 16));

	// An identity view: V is the identity, VP is P.
	const CFloat4x4	identity = QWPlugin::view_matrix(godot::Transform3D());
	for (u32 r = 0; r < 4; ++r)
	{
		EXPECT_EQ(identity[r], CFloat4x4::Identity()[r]);
		EXPECT_EQ(QWPlugin::multiply(identity, p)[r], p[r]);
	}

	// A camera at (1, 2, 3), turned a quarter around Y.
	const godot::Basis		turn(godot::Vector3(0, 0, 1), godot::Vector3(0, 1, 0), godot::Vector3(-1, 0, 0));
	const godot::Transform3D	camera(turn, godot::Vector3(1, 2, 3));
	const CFloat4x4			v = QWPlugin::view_matrix(camera.affine_inverse());
	// Rows 0 to 2: the basis columns of the inverse (the transpose of the turn).
	EXPECT_EQ(v[0], CFloat4(0, 0, 1, 0));
	EXPECT_EQ(v[1], CFloat4(0, 1, 0, 0));
	EXPECT_EQ(v[2], CFloat4(-1, 0, 0, 0));
	// The position (1, 2, 3) weighs the three rows above: 1 * (0, 0, 1) + 2 * (0, 1, 0) + 3 * (-1,
	// 0, 0) = (-3, 2, 1), which is then negated.
	EXPECT_EQ(v[3], CFloat4(3, -2, -1, 1));
	const CFloat4x4	unturned = QWPlugin::view_matrix(godot::Transform3D(godot::Basis(), godot::Vector3(1, 2, 3)).affine_inverse());
	EXPECT_EQ(unturned[3], CFloat4(-1, -2, -3, 1));

	// VP = V x P, row by row.
	const CFloat4x4	vp = QWPlugin::multiply(v, p);
	EXPECT_EQ(vp[0], p[2]);
	EXPECT_EQ(vp[2], p[0] * -1.0f);
	// Row 3 of V is (3, -2, -1, 1), and those are the weights of P's rows. Small whole numbers
	// stay exact in floats, so plain equality holds.
	EXPECT_EQ(vp[3], p[0] * 3.0f - p[1] * 2.0f - p[2] + p[3]);
}

TEST_F(PluginTest, UpdatePutsTheCameraIntoTheSceneAndRenderRunsOnItsThread)
{
	QWPlugin::create_singleton(m_Parts);
	QWPlugin	*plugin = QWPlugin::get_singleton();
	ASSERT_TRUE(plugin->startup());
	const godot::Transform3D	camera(godot::Basis(), godot::Vector3(1, 2, 3));
	plugin->update(camera.affine_inverse(), godot::Projection(), 0.016f);
	// update is given the inverse of the camera transform, so finding (1, 2, 3) here shows that
	// the scene inverts it back.
	EXPECT_EQ(QWPlugin::get_scene()->SceneViews()[0].m_CameraToWorld[3], CFloat4(1, 2, 3, 1));

	const godot::RID	scenario = godot::RenderingServer::get_singleton()->instance_create();
	const std::string	rendered = "rendered 1 " + std::to_string(scenario.get_id());
	std::thread([&] { plugin->render(scenario); }).join();
	EXPECT_EQ(m_Journal.Events().back(), rendered);

	// A render in progress holds shutdown back until it has drawn.
	m_Journal.m_HoldRender = true;
	std::thread			render([&] { plugin->render(scenario); });
	// Shutdown must not start before the render is inside RenderFrame; otherwise it could win and
	// the render would be skipped instead of holding it back.
	while (!m_Journal.m_InRender)
		std::this_thread::yield();
	std::atomic<bool>	shutDown{ false };
	std::thread			stop([&] { plugin->shutdown(); shutDown = true; });
	// Gives shutdown time to slip through if nothing held it. On a slow machine the check below
	// can pass without proof, but it cannot fail wrongly.
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_FALSE(shutDown);
	// Has to come before the joins, as both threads wait for it.
	m_Journal.m_HoldRender = false;
	render.join();
	stop.join();
	EXPECT_EQ(m_Journal.Events(), (std::vector<std::string>{ "installed", rendered, rendered, "uninstalled", "destroyed" }));

	// After shutdown the frames that arrive are skipped.
	std::thread([&] { plugin->render(scenario); }).join();
	plugin->update(camera, godot::Projection(), 0.016f);
	EXPECT_EQ(m_Journal.Events().size(), 5u);
	QWPlugin::destroy_singleton();
	godot::RenderingServer::get_singleton()->free_rid(scenario);
}

TEST_F(PluginTest, WithoutRendererKindNothingIsDrawn)
{
	m_Parts.m_Renderer = SQWGodotRendererKind();
	QWPlugin::create_singleton(m_Parts);
	ASSERT_TRUE(QWPlugin::get_singleton()->startup());
	// The baker, the settings and the scene. An unset renderer kind is no failure, unlike a
	// renderer whose allocation returns null.
	EXPECT_EQ(m_Journal.m_Allocations, 3);
	QWPlugin::get_singleton()->render(godot::RID());
	EXPECT_TRUE(m_Journal.Events().empty());
	QWPlugin::destroy_singleton();		// shuts down what is left, then the runtime
	EXPECT_EQ(m_Journal.m_Freed.size(), 3u);
}

TEST(PluginDeathTest, SingletonMisuseStopsTheProcess)
{
	// This style runs the test program anew for the child process instead of going on from a bare
	// fork.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	ASSERT_TRUE(QwGodotTest::EnterGodot());
	// The child turns on the error echo because EXPECT_DEATH matches what the child writes to
	// stderr. Its singleton dies with it, so the next check starts without one.
	EXPECT_DEATH(
		{
			standin::ErrorLog::set_echo(true);
			QWPlugin::create_singleton();
			QWPlugin::create_singleton();
		},
		"FATAL: DEV_ASSERT failed  \"singleton == nullptr\" is false\\.");
	EXPECT_DEATH(
		{
			standin::ErrorLog::set_echo(true);
			QWPlugin::destroy_singleton();
		},
		"FATAL: DEV_ASSERT failed  \"singleton != nullptr\" is false\\.");
}
