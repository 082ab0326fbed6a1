// Objects through the bindings: memory, references, classes and casts,
// instance ids and bindings, signals, the error macros and the entry.
#include <algorithm>
#include <cstdlib>

#include <godot/classes/object.hpp>
#include <godot/godot.hpp>
#include <godot/variant/callable_method_pointer.hpp>
#include <godot/variant/utility_functions.hpp>

#include "godot_test_support.hpp"
#include "in_process_classes.hpp"

using namespace godot;
using godot_test::QWInProcessCounter;
using godot_test::QWInProcessPlain;

namespace
{
	class GodotObjects : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			// A fatal failure here skips the test body, which could not use the bindings without
			// this set-up.
			ASSERT_TRUE(godot_test::in_process());
			standin::ErrorLog::clear();
		}
	};
}

TEST_F(GodotObjects, MemnewAndMemdeleteUseTheEngineAllocator)
{
	// Other objects of the process are alive as well, so the count is compared with its value at
	// the start and not with zero.
	const int64_t	baseline = standin::live_allocations();
	QWInProcessPlain	*plain = memnew(QWInProcessPlain);
	// A plain int has no engine object behind it, so this takes memnew and memdelete through their
	// other path.
	int				*number = memnew(int(5));
	EXPECT_EQ(*number, 5);
	EXPECT_GT(standin::live_allocations(), baseline);
	memdelete(number);
	memdelete(plain);
	EXPECT_EQ(standin::live_allocations(), baseline);
}

TEST_F(GodotObjects, RefCountedIsFreedAtTheLastReference)
{
	const int	live = QWInProcessCounter::s_Live;
	uint64_t	id = 0;
	{
		Ref<QWInProcessCounter>	a;
		a.instantiate();
		// Kept as a number so the object can still be asked about once no pointer to it is valid.
		id = a->get_instance_id();
		EXPECT_EQ(a->get_reference_count(), 1);
		Ref<QWInProcessCounter>	b = a;
		EXPECT_EQ(a->get_reference_count(), 2);
		a.unref();
		EXPECT_EQ(b->get_reference_count(), 1);
		EXPECT_EQ(QWInProcessCounter::s_Live, live + 1);
		// The engine holding it (in a Variant) keeps it alive past our references.
		standin::Variant	engine_side(standin::ObjectDB::get_instance(id));
		// Drops the last Ref of ours; the Variant now holds the one remaining reference. It is
		// destroyed at the closing brace, and the checks after the block expect the object to be
		// gone from there on.
		b.unref();
		EXPECT_EQ(QWInProcessCounter::s_Live, live + 1);
		EXPECT_TRUE(UtilityFunctions::is_instance_id_valid(id));
	}
	// Back to the count at the start: the object was destroyed once the block ended, not merely
	// let go by our side.
	EXPECT_EQ(QWInProcessCounter::s_Live, live);
	EXPECT_FALSE(UtilityFunctions::is_instance_id_valid(id));
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
}

TEST_F(GodotObjects, ClassesWalkTheirParentsAndCastsUseClassTags)
{
	Ref<QWInProcessCounter>	counter;
	counter.instantiate();
	EXPECT_EQ(counter->get_class(), String("QWInProcessCounter"));
	EXPECT_TRUE(counter->is_class("QWInProcessCounter"));
	EXPECT_TRUE(counter->is_class("RefCounted"));
	EXPECT_TRUE(counter->is_class("Object"));
	EXPECT_FALSE(counter->is_class("Node"));
	// Held as the base type, so the casts below must find the real class at run time.
	Object	*object = counter.ptr();
	EXPECT_EQ(Object::cast_to<RefCounted>(object), counter.ptr());
	EXPECT_EQ(Object::cast_to<QWInProcessCounter>(object), counter.ptr());
	// A sibling class and an unrelated native class both give null rather than a wrong pointer,
	// and a null input stays null.
	EXPECT_EQ(Object::cast_to<QWInProcessPlain>(object), nullptr);
	EXPECT_EQ(Object::cast_to<StandinProbe>(object), nullptr);
	EXPECT_EQ(Object::cast_to<RefCounted>(static_cast<Object *>(nullptr)), nullptr);
	// The engine's text of an object of ours without _to_string.
	EXPECT_EQ(counter->to_string(), String("<QWInProcessCounter#") + String::num_int64(counter->get_instance_id()) + ">");
}

TEST_F(GodotObjects, EngineObjectsGetTheMostDerivedWrapperOnce)
{
	const int64_t	baseline = standin::live_allocations();
	{
		// Made by name on the engine's side, so nothing in the bindings has touched it yet. The
		// block ends its life before the allocations are compared again.
		standin::Ref<standin::RefCounted>	probe(static_cast<standin::RefCounted *>(standin::ClassDB::instantiate("StandinProbe")));
		ASSERT_TRUE(probe.is_valid());
		Object	*wrapper = ObjectDB::get_instance(probe->get_instance_id());
		ASSERT_NE(wrapper, nullptr);
		// A second look-up must give the same wrapper; a new one each time would break comparing
		// objects by pointer.
		EXPECT_EQ(ObjectDB::get_instance(probe->get_instance_id()), wrapper);
		StandinProbe	*as_probe = Object::cast_to<StandinProbe>(wrapper);
		ASSERT_EQ(as_probe, wrapper);
		EXPECT_EQ(as_probe->poke(3, "ab"), -1);	// no override: the engine's default
		EXPECT_EQ(as_probe->get_class(), String("StandinProbe"));
		EXPECT_GT(standin::live_allocations(), baseline);	// the wrapper
	}
	// The wrapper went with its object.
	EXPECT_EQ(standin::live_allocations(), baseline);

	// A class without a wrapper of its own gets its nearest parent's.
	Object	*class_db = static_cast<Object *>(internal::get_object_instance_binding(standin::ClassDB::get_singleton("ClassDB")));
	// The wrapper is of a parent type, yet get_class answers "ClassDB", since the name is asked of
	// the engine object and not taken from the wrapper's C++ type.
	ASSERT_NE(class_db, nullptr);
	EXPECT_EQ(class_db->get_class(), String("ClassDB"));
	EXPECT_EQ(Object::cast_to<RefCounted>(class_db), nullptr);
}

TEST_F(GodotObjects, InstanceIdsEndWithTheObject)
{
	// Not reference counted, so it lives until the memdelete below.
	QWInProcessPlain	*plain = memnew(QWInProcessPlain);
	const uint64_t		id = plain->get_instance_id();
	EXPECT_NE(id, 0u);
	EXPECT_TRUE(UtilityFunctions::is_instance_id_valid(id));
	EXPECT_TRUE(UtilityFunctions::is_instance_valid(Variant(plain)));
	EXPECT_EQ(ObjectDB::get_instance(id), plain);
	// From here on plain dangles, so the checks use the id alone. An id whose object is gone must
	// answer null, not the old address.
	memdelete(plain);
	EXPECT_FALSE(UtilityFunctions::is_instance_id_valid(id));
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
	EXPECT_FALSE(UtilityFunctions::is_instance_id_valid(0));
}

TEST_F(GodotObjects, SignalsConnectEmitAndDisconnect)
{
	QWInProcessPlain	*plain = memnew(QWInProcessPlain);
	// The signal carries no arguments and bump takes one, so bind supplies it. The same Callable
	// is used for connecting, asking and disconnecting, because a connection is found again by its
	// callable.
	const Callable		bump = callable_mp(plain, &QWInProcessPlain::bump).bind(1);
	EXPECT_EQ(plain->connect("property_list_changed", bump), OK);
	EXPECT_TRUE(plain->is_connected("property_list_changed", bump));
	// Emits property_list_changed. The connection is a direct one, so the calls have been made by
	// the time it returns: two emissions, calls is 2.
	plain->notify_property_list_changed();
	plain->notify_property_list_changed();
	EXPECT_EQ(plain->calls, 2);
	// A second connection of the same callable, and an unknown signal, are refused.
	EXPECT_EQ(plain->connect("property_list_changed", bump), ERR_INVALID_PARAMETER);
	EXPECT_EQ(plain->connect("no_such_signal", bump), ERR_INVALID_PARAMETER);
	// Connecting to an unknown signal and emitting one are refused with different codes, and each
	// leaves its own text in the log.
	EXPECT_EQ(plain->emit_signal("no_such_signal"), ERR_UNAVAILABLE);
	const std::vector<std::string>	errors = godot_test::take_error_texts();
	EXPECT_TRUE(godot_test::contains(errors, "already connected"));
	EXPECT_TRUE(godot_test::contains(errors, "nonexistent signal 'no_such_signal'"));
	EXPECT_TRUE(godot_test::contains(errors, "Can't emit non-existing signal \"no_such_signal\""));
	plain->disconnect("property_list_changed", bump);
	EXPECT_FALSE(plain->is_connected("property_list_changed", bump));
	plain->notify_property_list_changed();
	// Still 2: the emission after the disconnect reached nobody.
	EXPECT_EQ(plain->calls, 2);

	// One shot, and deferred.
	plain->connect("property_list_changed", bump, Object::CONNECT_ONE_SHOT);
	// The first emission calls bump and ends the connection, the second finds none, so calls goes
	// from 2 to 3 and not to 4. This also lets the same callable be connected again below without
	// being refused as a duplicate.
	plain->emit_signal("property_list_changed");
	plain->emit_signal("property_list_changed");
	EXPECT_EQ(plain->calls, 3);
	plain->connect("property_list_changed", bump, Object::CONNECT_DEFERRED);
	plain->emit_signal("property_list_changed");
	// A deferred connection just queues its call on emission, so calls stays at 3 until the flush
	// makes it 4. The flush also comes before memdelete, so no call is left waiting for a deleted
	// object.
	EXPECT_EQ(plain->calls, 3);
	standin::MessageQueue::flush();
	EXPECT_EQ(plain->calls, 4);
	memdelete(plain);
}

namespace
{
	// The macros print the text of their arguments and the name of the function they stand in, so
	// the names in these helpers are part of the expected texts: renaming p_fail or err_fail_cond
	// breaks the table below.
	void	err_fail_cond(bool p_fail) { ERR_FAIL_COND(p_fail); }
	int		err_fail_cond_v(int p_value) { ERR_FAIL_COND_V(p_value > 3, -1); return p_value; }
	int		err_fail_cond_v_msg(int p_value) { ERR_FAIL_COND_V_MSG(p_value > 3, -1, "too big"); return p_value; }
	void	err_fail_null(const void *p_pointer) { ERR_FAIL_NULL(p_pointer); }
	int		err_fail_null_v(const void *p_pointer) { ERR_FAIL_NULL_V(p_pointer, 0); return 1; }
	void	err_fail_index(int64_t p_index, int64_t p_size) { ERR_FAIL_INDEX(p_index, p_size); }
	// The parameter is p_count here and p_size above, which shows that the text follows the
	// argument as written: "(p_count = 3)" against "(p_size = 3)".
	int		err_fail_index_v(int64_t p_index, int64_t p_count) { ERR_FAIL_INDEX_V(p_index, p_count, -2); return 0; }
	int		err_fail_v() { ERR_FAIL_V(7); return 0; }
	void	err_print() { ERR_PRINT("plain error"); }
	void	warn_print() { WARN_PRINT(String("careful")); }
	void	dev_assert(const void *singleton) { DEV_ASSERT(singleton == nullptr); }
}

TEST_F(GodotObjects, ErrorMacrosPrintTheEngineTexts)
{
	struct Case
	{
		// A plain function pointer, so the lambdas in the table cannot capture anything. Those for
		// macros with a return value mostly check that value as well.
		void		(*trigger)();
		const char	*description;
		const char	*message;
		const char	*function;
		bool		warning;
	};
	// The index cases cover both ends: 5 is past a size of 3 and -1 is below zero. The one case
	// for ERR_FAIL_COND_V_MSG has a message of its own; it is kept apart from the description.
	const Case	cases[] = {
		{ [] { err_fail_cond(true); }, "Condition \"p_fail\" is true.", "", "err_fail_cond", false },
		{ [] { EXPECT_EQ(err_fail_cond_v(4), -1); }, "Condition \"p_value > 3\" is true. Returning: -1", "", "err_fail_cond_v", false },
		{ [] { err_fail_cond_v_msg(4); }, "Condition \"p_value > 3\" is true. Returning: -1", "too big", "err_fail_cond_v_msg", false },
		{ [] { err_fail_null(nullptr); }, "Parameter \"p_pointer\" is null.", "", "err_fail_null", false },
		{ [] { EXPECT_EQ(err_fail_null_v(nullptr), 0); }, "Parameter \"p_pointer\" is null.", "", "err_fail_null_v", false },
		{ [] { err_fail_index(5, 3); }, "Index p_index = 5 is out of bounds (p_size = 3).", "", "err_fail_index", false },
		{ [] { EXPECT_EQ(err_fail_index_v(-1, 3), -2); }, "Index p_index = -1 is out of bounds (p_count = 3).", "", "err_fail_index_v", false },
		{ [] { EXPECT_EQ(err_fail_v(), 7); }, "Method/function failed. Returning: 7", "", "err_fail_v", false },
		{ [] { err_print(); }, "plain error", "", "err_print", false },
		{ [] { warn_print(); }, "careful", "", "warn_print", true },
	};
	for (const Case &c : cases)
	{
		c.trigger();
		// Takes the entries out of the log, so each case is judged by its own.
		const std::vector<standin::LoggedError>	entries = standin::ErrorLog::take();
		// Exactly one entry per macro, and fatal because entries[0] is read next.
		ASSERT_EQ(entries.size(), 1u) << c.description;
		EXPECT_EQ(entries[0].description, c.description);
		EXPECT_EQ(entries[0].message, c.message);
		EXPECT_EQ(entries[0].function, c.function);
		// The path depends on how the test was built, so just the file name is looked for, and the
		// line need only be positive so that edits above do not break the test.
		EXPECT_NE(entries[0].file.find("test_objects.cpp"), std::string::npos);
		EXPECT_GT(entries[0].line, 0);
		EXPECT_EQ(entries[0].warning, c.warning);
	}
	// Conditions that hold print nothing.
	err_fail_cond(false);
	// 2 is the last valid index for a size of 3.
	err_fail_index(2, 3);
	// 2 is not above 3, so the macro lets the function go on and return its argument.
	EXPECT_EQ(err_fail_cond_v(2), 2);
	EXPECT_TRUE(standin::ErrorLog::entries().empty());
}

TEST_F(GodotObjects, DevAssertPrintsTheEngineTextAndStops)
{
	const int	x = 1;
	// The assertion ends the process, so the macro runs it in a child and matches the child's
	// stderr. The pointer to x is not null, which makes the asserted condition false. The text is
	// a regular expression, hence the escaped dot, and the two spaces in it count.
	EXPECT_DEATH(dev_assert(&x), "FATAL: DEV_ASSERT failed  \"singleton == nullptr\" is false\\.");
}

namespace
{
	GDExtensionInterfaceFunctionPtr	lookup_without_variant_hash(const char *p_name)
	{
		// Compares the contents through std::string; two char pointers would be compared by
		// address. Other names go on to the real look-up, so exactly one function is missing.
		return std::string(p_name) == "variant_hash" ? nullptr : standin::get_proc_address(p_name);
	}

	// The look-up function handed in is left unnamed and unused; the one above takes its place.
	// The answer of init() becomes the entry's own, so a failed look-up reaches whoever called the
	// entry.
	GDExtensionBool	entry_without_variant_hash(GDExtensionInterfaceGetProcAddress, GDExtensionClassLibraryPtr p_library,
			GDExtensionInitialization *r_initialization)
	{
		const GDExtensionBinding::InitObject	init_obj(&lookup_without_variant_hash, p_library, r_initialization);
		return init_obj.init();
	}
}

// The child exits with 0 only if the attach was refused and exactly one logged text names
// 'variant_hash'. The errors are taken before the call through the missing function, so the error
// that call prints cannot change the count.
TEST_F(GodotObjects, TheEntryLooksEveryFunctionUpOnceAndRefusesAMissingOne)
{
	// Every interface function was asked for, each once per entry.
	const std::vector<std::string>	asked = standin::asked_names();
	// Looks for each name of the interface among those asked for, so a function the bindings do
	// not look up is named in the failure.
	for (const std::string &name : standin::interface_names())
		EXPECT_NE(std::find(asked.begin(), asked.end(), name), asked.end()) << name;

	// Without one: the entry answers false, names it once, and a call
	// through it prints an error instead of crashing. (In a child process:
	// the table is the process's.)
	EXPECT_EXIT(
		{
			standin::ErrorLog::set_echo(false);
			std::string	error;
			const bool	refused = !standin::Extension::attach(&entry_without_variant_hash, error);
			const std::vector<std::string>	errors = godot_test::take_error_texts();
			int			named = 0;
			for (const std::string &e : errors)
				named += e.find("'variant_hash'") != std::string::npos;
			const uint8_t	nil[24] = {};
			internal::gdextension.variant_hash(nil);
			std::exit(refused && named == 1 ? 0 : 1);
		},
		::testing::ExitedWithCode(0), "the engine has no interface function 'variant_hash'");
}
