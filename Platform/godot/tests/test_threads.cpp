// What the engine lets other threads do: names, strings, references and
// wrappers made and used at once from several threads.
#include <thread>

#include <godot/classes/ref.hpp>
#include <godot/variant/utility_functions.hpp>

#include "godot_test_support.hpp"
#include "in_process_classes.hpp"

using namespace godot;

namespace
{
	// Eight threads of two hundred rounds each give 1600 passes through the body in the first two
	// tests; the third test runs its own ten rounds per thread.
	constexpr int	kThreads = 8;
	constexpr int	kRounds = 200;

	// Runs the body on every thread at once, passing the thread's index. Each thread holds its own
	// copy of the callable, but the tests' lambdas capture by reference, so the copies share the
	// same counters. Joining before the return keeps those captured locals alive for as long as a
	// worker can touch them.
	template <class F>
	void	run_threads(F p_body)
	{
		std::vector<std::thread>	threads;
		for (int t = 0; t < kThreads; ++t)
			threads.emplace_back(p_body, t);
		for (std::thread &thread : threads)
			thread.join();
	}
}

TEST(GodotThreads, NamesStringsAndVariantsFromManyThreads)
{
	ASSERT_TRUE(godot_test::in_process());
	std::atomic<int>	mismatches{ 0 };
	run_threads([&](int p_thread) {
		for (int i = 0; i < kRounds; ++i)
		{
			// Only sixteen different names exist, so the threads keep making and dropping the same
			// ones at the same time.
			const String		text = String("name_") + String::num_int64(i % 16);
			const StringName	a(text);
			// The second name takes the route through UTF-8 bytes; the two compare equal only if
			// both constructors arrive at the same name.
			const StringName	b(text.utf8().get_data());
			Dictionary			d;
			d[a] = p_thread;
			const Variant		copy = Variant(d).operator Dictionary()[a];
			// Workers only count failures in an atomic; the expectation itself runs on the test's
			// thread after the join.
			if (a != b || static_cast<int64_t>(copy) != p_thread)
				mismatches.fetch_add(1);
		}
	});
	EXPECT_EQ(mismatches.load(), 0);
}

TEST(GodotThreads, ReferencesAndWrappersOfOneObjectFromManyThreads)
{
	ASSERT_TRUE(godot_test::in_process());
	godot_test::register_probe_class();
	// The count is compared with this starting value, not with zero, so counters that other code
	// keeps alive do not matter.
	const int	live = godot_test::QWInProcessCounter::s_Live;
	{
		Ref<godot_test::QWInProcessCounter>	shared;
		shared.instantiate();
		// One engine object the bindings have never seen: every thread asks
		// for its wrapper at once and must get the same one.
		standin::Ref<standin::RefCounted>	probe(static_cast<standin::RefCounted *>(standin::ClassDB::instantiate("StandinProbe")));
		const uint64_t	probe_id = probe->get_instance_id();
		std::atomic<Object *>	seen{ nullptr };
		std::atomic<int>		different{ 0 };
		run_threads([&](int) {
			for (int i = 0; i < kRounds; ++i)
			{
				Ref<godot_test::QWInProcessCounter>	copy = shared;
				const Variant						held(copy);
				Object	*wrapper = ObjectDB::get_instance(probe_id);
				Object	*expected = nullptr;
				// The first thread to arrive stores its wrapper. For the others the exchange fails
				// and writes the stored pointer into expected, which must then equal their own
				// wrapper.
				if (!seen.compare_exchange_strong(expected, wrapper) && expected != wrapper)
					different.fetch_add(1);
			}
		});
		EXPECT_EQ(different.load(), 0);
		// The copies and variants of all rounds are gone after the join, so only the outer
		// reference may remain.
		EXPECT_EQ(shared->get_reference_count(), 1);
	}
	EXPECT_EQ(godot_test::QWInProcessCounter::s_Live, live);
}

TEST(GodotThreads, ErrorsAndDeferredCallsFromManyThreads)
{
	ASSERT_TRUE(godot_test::in_process());
	standin::ErrorLog::set_echo(false);
	// The warning count below is exact, so earlier entries must not be in the log.
	standin::ErrorLog::clear();
	godot_test::QWInProcessPlain	*plain = memnew(godot_test::QWInProcessPlain);
	run_threads([&](int) {
		for (int i = 0; i < 10; ++i)
		{
			WARN_PRINT("from a worker");
			plain->call_deferred("bump", 1);
		}
	});
	standin::ErrorLog::set_echo(true);
	EXPECT_EQ(standin::ErrorLog::take().size(), static_cast<size_t>(kThreads * 10));
	// Eight threads times ten rounds queue 80 calls, and the flush runs them on this thread. It
	// has to come before the count is read and before the object they target is deleted.
	EXPECT_EQ(standin::MessageQueue::flush(), static_cast<size_t>(kThreads * 10));
	EXPECT_EQ(plain->calls, kThreads * 10);
	memdelete(plain);
}
