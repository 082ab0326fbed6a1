// The class database with a loaded extension: construction by name, the
// instance callbacks, bound methods with defaults, properties, signals,
// constants, virtual methods, and unregistration.
#include "godot_test_support.hpp"
#include "probe_rows.hpp"

using standin::ClassDB;
using standin::Object;
using standin::Ref;
using standin::RefCounted;
using standin::String;
using standin::StringName;
using standin::Variant;

namespace
{
	// The suite shares one loaded extension. SetUpTestSuite fills s_Extension, SetUp checks it
	// before each test, and TearDownTestSuite drops it. A test that releases the extension has to
	// load it again before it returns, because the tests after it use the same pointer.
	class GodotClassDB : public ::testing::Test
	{
	protected:
		static void	SetUpTestSuite()
		{
			// Comes before the load, since the extension's prober classes have StandinProbe as an
			// ancestor and a parent has to be known before a class can extend it. The
			// unregistration test calls this function a second time in the same process, so the
			// registration has to bear being repeated.
			godot_test::register_probe_class();
			const std::string	path = godot_test::write_gdextension(
					"[configuration]\nentry_symbol = \"qwtest_extension_init_scene\"\ncompatibility_minimum = \"4.5\"\n"
					"[libraries]\nlinux.editor.x86_64 = \"" + std::string(godot_test::extension_library()) + "\"\n");
			standin::LoadOptions	options;
			options.editor_hint = true;
			std::string				error;
			s_Extension = standin::Extension::load(path, options, error);
			// A fatal failure here only leaves this function. The check in SetUp then stops each
			// test before it uses the null pointer.
			ASSERT_TRUE(s_Extension) << error;
			s_Extension->initialize(true);
		}

		static void	TearDownTestSuite()
		{
			s_Extension.reset();
		}

		void	SetUp() override
		{
			ASSERT_TRUE(s_Extension);
			// Errors left by an earlier test would otherwise turn up in this one's
			// take_error_texts().
			standin::ErrorLog::clear();
		}

		static Ref<RefCounted>	make(const char *p_class)
		{
			Object	*object = ClassDB::instantiate(p_class);
			EXPECT_TRUE(object && object->is_ref_counted()) << p_class;
			// The cast checks nothing at run time, so p_class has to name a RefCounted descendant.
			// The Ref then owns the object, which lives until its last reference goes.
			return Ref<RefCounted>(static_cast<RefCounted *>(object));
		}

		static std::unique_ptr<standin::Extension>	s_Extension;
	};
	std::unique_ptr<standin::Extension>	GodotClassDB::s_Extension;

	// Calls a method through Variants and compares the call error with p_expect. A test of a
	// refused call passes the error it expects and ignores the returned Variant.
	Variant	call(const Ref<RefCounted> &p_object, const char *p_method, std::vector<Variant> p_arguments, GDExtensionCallErrorType p_expect = GDEXTENSION_CALL_OK)
	{
		// callp takes an array of pointers. These point into p_arguments, so that vector must not
		// change until the call has returned.
		std::vector<const Variant *>	pointers;
		for (const Variant &argument : p_arguments)
			pointers.push_back(&argument);
		standin::CallError	error;
		Variant	result = p_object->callp(p_method, pointers.data(), static_cast<int>(pointers.size()), error);
		EXPECT_EQ(error.error, p_expect) << p_method;
		return result;
	}
}

TEST_F(GodotClassDB, ConstructionByNameBuildsTheNativeParentAndPostInitialises)
{
	const Ref<RefCounted>	thing = make("QWTestThing");
	ASSERT_TRUE(thing.is_valid());
	EXPECT_EQ(thing->get_class_name(), StringName("QWTestThing"));
	// The native class info is that of the nearest engine class, while get_class_name() gives the
	// extension's own name.
	EXPECT_EQ(thing->get_native_class_info()->name, StringName("RefCounted"));
	EXPECT_NE(thing->get_extension_instance(), nullptr);
	EXPECT_TRUE(thing->is_class("RefCounted"));
	const Variant	notes = call(thing, "get_notifications", {});
	ASSERT_EQ(notes.get_type(), Variant::PACKED_INT32_ARRAY);
	// A size of exactly 1 rules out both a missed and a doubled post-initialise notification.
	ASSERT_EQ(notes.get_if<standin::PackedInt32Array>()->size(), 1);
	EXPECT_EQ((*notes.get_if<standin::PackedInt32Array>())[0], Object::NOTIFICATION_POSTINITIALIZE);
	EXPECT_EQ(thing->to_string(), String("QWTestThing(3)"));

	// An extension class below ours walks up to the engine's classes.
	const Ref<RefCounted>	child = make("QWTestProberChild");
	for (const char *parent : { "QWTestProberChild", "QWTestProber", "StandinProbe", "RefCounted", "Object" })
		EXPECT_TRUE(child->is_class(parent)) << parent;
	// is_class() follows ancestors only, so another class of the same library does not match.
	EXPECT_FALSE(child->is_class("QWTestThing"));
	// Without _to_string: the engine's text.
	EXPECT_EQ(child->to_string().utf8(), "<QWTestProberChild#" + std::to_string(child->get_instance_id()) + ">");
}

TEST_F(GodotClassDB, InstancesAreFreedThroughTheExtension)
{
	// Made before the baseline is read, so that the object used for asking cannot shift the count
	// itself.
	const Ref<RefCounted>	counter = make("QWTestThing");
	const int64_t			before = call(counter, "live_count", {}).as<int64_t>();
	uint64_t				id = 0;
	{
		const Ref<RefCounted>	thing = make("QWTestThing");
		// The id is kept instead of another Ref, which would hold the object alive past the end of
		// the scope.
		id = thing->get_instance_id();
		EXPECT_EQ(call(counter, "live_count", {}).as<int64_t>(), before + 1);
	}
	// Leaving the scope dropped the last reference. The count falling back shows that the
	// extension's half was freed, and the dead id shows the same for the engine's object.
	EXPECT_EQ(call(counter, "live_count", {}).as<int64_t>(), before);
	EXPECT_FALSE(standin::ObjectDB::is_valid(id));
}

TEST_F(GodotClassDB, BoundMethodsTakeTheirDefaultsAndCheckTheirArguments)
{
	const Ref<RefCounted>	thing = make("QWTestThing");
	// With one argument the default 5 is filled in, so 2 + 5 = 7. With both given the default is
	// not used, so 2 + 3 = 5.
	EXPECT_EQ(call(thing, "add", { 2 }).as<int64_t>(), 7);
	EXPECT_EQ(call(thing, "add", { 2, 3 }).as<int64_t>(), 5);
	// The defaults "thing" and 2 supply the first and last part. The 3 in the middle is the same
	// in both calls, so it does not come from the arguments.
	EXPECT_EQ(call(thing, "describe", {}).as<String>(), String("thing:3:2"));
	EXPECT_EQ(call(thing, "describe", { "x", 9 }).as<String>(), String("x:3:9"));
	// add needs one argument and takes at most two, so none and three are both refused. A string
	// in place of the int is refused too, not converted.
	call(thing, "add", {}, GDEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS);
	call(thing, "add", { 1, 2, 3 }, GDEXTENSION_CALL_ERROR_TOO_MANY_ARGUMENTS);
	call(thing, "add", { "one" }, GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT);
	call(thing, "no_such_method", {}, GDEXTENSION_CALL_ERROR_INVALID_METHOD);

	// The engine's record of the method: argument names, defaults, our hash.
	const standin::MethodBind	*describe = ClassDB::get_method(thing->get_class_info(), "describe");
	ASSERT_NE(describe, nullptr);
	EXPECT_EQ(describe->signature, String("QWTestThing::describe(String,int)->String"));
	// The hash is computed from the signature text, so changing the class, the name, a parameter
	// type or the return type in that text changes the hash as well.
	EXPECT_EQ(describe->hash, godot::api::signature_hash("QWTestThing::describe(String,int)->String"));
	ASSERT_EQ(describe->arguments.size(), 2u);
	EXPECT_EQ(describe->arguments[0].name, StringName("prefix"));
	EXPECT_EQ(describe->arguments[1].name, StringName("count"));
	// Both arguments have a default here, so the two lists line up index by index.
	ASSERT_EQ(describe->defaults.size(), 2u);
	EXPECT_EQ(describe->defaults[0], Variant("thing"));
	EXPECT_EQ(describe->defaults[1], Variant(2));
	EXPECT_NE(describe->flags & GDEXTENSION_METHOD_FLAG_CONST, 0u);
	// live_count is static, although call() reaches it through an instance.
	EXPECT_NE(ClassDB::get_method(thing->get_class_info(), "live_count")->flags & GDEXTENSION_METHOD_FLAG_STATIC, 0u);

	// The pointer call, as the engine's own code calls methods.
	const int64_t	a = 20, b = 22;
	// The pointer call gets no argument count and reports no error. Every argument must be
	// supplied, as a pointer to a raw value of the exact type, which for an int is int64_t. The
	// result, 20 + 22 = 42, is written straight into sum.
	const void		*arguments[] = { &a, &b };
	int64_t			sum = 0;
	ClassDB::get_method(thing->get_class_info(), "add")->ptrcall(thing.ptr(), arguments, &sum);
	EXPECT_EQ(sum, 42);
}

TEST_F(GodotClassDB, PropertiesCarryTheirHintsAndUsages)
{
	// One expected property record. Hint and usage are written as plain numbers, so a wrong value
	// behind an enum constant shows up too. Usage is a bit mask: "plain" has 2 (storage) alone, 6
	// is 2 + 4, and 524290 is 524288 + 2.
	struct Case
	{
		const char		*name;
		Variant::Type	type;
		uint32_t		hint;
		const char		*hint_string;
		uint32_t		usage;
	};
	const Case	cases[] = {
		{ "amount", Variant::INT, 1, "0,100,1", 6 },
		{ "plain", Variant::INT, 0, "", 2 },
		{ "choice", Variant::INT, 2, "Shape,Node", 6 },
		{ "file", Variant::STRING, 13, "*.qwproj", 6 },
		{ "resource", Variant::OBJECT, 17, "QWTestThing", 524290 },
		{ "type_string", Variant::STRING, 23, "int", 6 },
		{ "path", Variant::NODE_PATH, 26, "MeshInstance3D", 6 },
		{ "list", Variant::ARRAY, 31, "QWTestThing", 6 },
		{ "node", Variant::OBJECT, 34, "Node3D", 6 },
	};
	const Ref<RefCounted>	thing = make("QWTestThing");
	for (const Case &c : cases)
	{
		const standin::ClassPropertyRecord	*p = ClassDB::get_property(thing->get_class_info(), c.name);
		ASSERT_NE(p, nullptr) << c.name;
		EXPECT_EQ(p->type, c.type) << c.name;
		EXPECT_EQ(p->hint, c.hint) << c.name;
		EXPECT_EQ(p->hint_string, String(c.hint_string)) << c.name;
		EXPECT_EQ(p->usage, c.usage) << c.name;
	}

	// Set and get go through the bound setter and getter.
	EXPECT_TRUE(thing->set("amount", 12));
	bool	valid = false;
	EXPECT_EQ(thing->get("amount", &valid).as<int64_t>(), 12);
	EXPECT_TRUE(valid);
	EXPECT_EQ(call(thing, "get_amount", {}).as<int64_t>(), 12);
	// "plain" is declared INT, but that does not stop a string from being set. "choice" then reads
	// the same text back, so the two properties share one stored value.
	EXPECT_TRUE(thing->set("plain", "shared"));
	EXPECT_EQ(thing->get("choice").as<String>(), String("shared"));
	// A name that is no bound property is not handled.
	EXPECT_FALSE(thing->set("no_such_property", 1));
	// valid is still true from the read of "amount", so the false checked next can only come from
	// this call.
	thing->get("no_such_property", &valid);
	EXPECT_FALSE(valid);
}

TEST_F(GodotClassDB, SignalsWithBoundArgumentsAndConstants)
{
	const Ref<RefCounted>	thing = make("QWTestThing");
	const standin::SignalRecord	*poked = ClassDB::get_signal(thing->get_class_info(), "poked");
	ASSERT_NE(poked, nullptr);
	ASSERT_EQ(poked->arguments.size(), 2u);
	EXPECT_EQ(poked->arguments[0].name, StringName("value"));
	EXPECT_EQ(poked->arguments[1].type, Variant::STRING);

	// wire leaves one connection on "poked". The emit below reaches it with the signal's two
	// arguments, 5 and "me", followed by the bound 7, which makes three entries.
	EXPECT_EQ(call(thing, "wire", {}).as<int64_t>(), 0);
	EXPECT_EQ(thing->get_signal_connections("poked").size(), 1u);
	EXPECT_EQ(thing->emit_signal("poked", { 5, "me" }), 0);
	const Variant	last = call(thing, "get_last_poke", {});
	ASSERT_EQ(last.get_type(), Variant::ARRAY);
	// A reference into last, which has to stay alive and unchanged while args is read.
	const standin::Array	&args = *last.get_if<standin::Array>();
	ASSERT_EQ(args.size(), 3);
	EXPECT_EQ(args[0], Variant(5));
	EXPECT_EQ(args[1], Variant("me"));
	EXPECT_EQ(args[2], Variant(7));	// the bound one, after the signal's

	const standin::ConstantRecord	*limit = ClassDB::get_constant(thing->get_class_info(), "LIMIT");
	ASSERT_NE(limit, nullptr);
	EXPECT_EQ(limit->value, 42);
	// A constant outside any enum has an empty enum name, whereas MODE_WILD below carries the name
	// of its enum.
	EXPECT_TRUE(limit->enum_name.is_empty());
	const standin::ConstantRecord	*wild = ClassDB::get_constant(thing->get_class_info(), "MODE_WILD");
	ASSERT_NE(wild, nullptr);
	EXPECT_EQ(wild->value, 2);
	EXPECT_EQ(wild->enum_name, StringName("Mode"));
}

TEST_F(GodotClassDB, VirtualMethodsAreFoundByNameAndHash)
{
	// The engine method asks the extension's override, ours or a parent's.
	for (const char *probe : { "QWTestProber", "QWTestProberChild" })
		EXPECT_EQ(call(make(probe), "poke", { 3, "ab" }).as<int64_t>(), 8) << probe;
	// A native object has no override: the engine's default.
	EXPECT_EQ(call(make("StandinProbe"), "poke", { 3, "ab" }).as<int64_t>(), -1);

	// The extension's get-virtual callback itself.
	const StringName	name("_probe");
	// Calls the class's callback directly, past the checks that ClassDB::get_virtual makes on the
	// engine side. The class must be a registered extension class, because the record that find()
	// returns is used at once. A null result means that there is no override.
	auto	ask = [&](const char *p_class, uint32_t p_hash) {
		const standin::ClassInfo	*info = ClassDB::find(p_class);
		return info->extension.get_virtual_func(info->extension.class_userdata, &name, p_hash);
	};
	EXPECT_NE(ask("QWTestProber", probe_rows::_probe::kHash), nullptr);
	EXPECT_NE(ask("QWTestProberChild", probe_rows::_probe::kHash), nullptr);
	EXPECT_EQ(ask("QWTestProber", probe_rows::_probe::kHash + 1), nullptr);	// a wrong hash finds nothing
	// Name and hash are right here, but QWTestThing has no such override.
	EXPECT_EQ(ask("QWTestThing", probe_rows::_probe::kHash), nullptr);
	// The engine side asks only for what a native class declares.
	EXPECT_EQ(ClassDB::get_virtual(make("QWTestProber").ptr(), name, probe_rows::_probe::kHash + 1), nullptr);
	// On the engine side the wrong hash is also logged as an error. Taking the texts empties the
	// log again.
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "No engine virtual method '_probe'"));
}

TEST_F(GodotClassDB, ExtensionClassesUnregisterInReverseAndNotWhileInstancesLive)
{
	// The library again, entered on its own at every level.
	const std::string	path = godot_test::write_gdextension("[configuration]\nentry_symbol = \"qwtest_extension_init\"\n"
			"compatibility_minimum = \"4.5\"\n[libraries]\nlinux.editor.x86_64 = \"" + std::string(godot_test::extension_library()) + "\"\n");
	s_Extension.reset();	// the suite's copy goes first: the class names are the same
	standin::LoadOptions	options;
	options.editor_hint = true;
	std::string				error;
	auto	extension = standin::Extension::load(path, options, error);
	ASSERT_TRUE(extension) << error;
	extension->initialize(true);
	// The four are QWTestThing, QWTestProber, QWTestProberChild and QWTestEditorThing.
	EXPECT_EQ(extension->classes().size(), 4u);

	// Held across deinitialize(), so that exactly one class has a live instance and cannot be
	// unregistered.
	Ref<RefCounted>	editor_thing = make("QWTestEditorThing");
	// The refusal is expected, so its echo is switched off. The log still records it for
	// take_error_texts().
	standin::ErrorLog::set_echo(false);
	extension->deinitialize();
	standin::ErrorLog::set_echo(true);
	// The live one's class stayed, and said why; the others went, children first.
	const std::vector<std::string>	errors = godot_test::take_error_texts();
	ASSERT_EQ(errors.size(), 1u);
	EXPECT_NE(errors[0].find("Can't unregister class 'QWTestEditorThing' while 1 instance(s) of it live."), std::string::npos);
	ASSERT_EQ(extension->classes().size(), 1u);
	// The instance has to go before the library is closed, because the callbacks that free it live
	// in that library.
	editor_thing.unref();
	// Closing the library retires what it left registered, and says so.
	standin::ErrorLog::set_echo(false);
	extension.reset();
	standin::ErrorLog::set_echo(true);
	const std::vector<std::string>	closing = godot_test::take_error_texts();
	ASSERT_EQ(closing.size(), 1u);
	EXPECT_NE(closing[0].find("class 'QWTestEditorThing' still registered"), std::string::npos);
	// Closing the library removes the class that deinitialize() had to leave in place.
	EXPECT_FALSE(ClassDB::class_exists("QWTestEditorThing"));

	SetUpTestSuite();	// the suite's copy again, for the tests after this one
}
