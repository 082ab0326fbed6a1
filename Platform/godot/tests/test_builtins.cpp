// The built-in types through the bindings: every operation reaches the
// stand-in through the interface functions and the rows of the method table.
#include <cstring>

#include <godot/classes/object.hpp>
#include <godot/templates/hash_map.hpp>
#include <godot/templates/local_vector.hpp>
#include <godot/variant/projection.hpp>
#include <godot/variant/callable_method_pointer.hpp>
#include <godot/variant/typed_array.hpp>
#include <godot/variant/utility_functions.hpp>

#include "godot_test_support.hpp"
#include "in_process_classes.hpp"

using namespace godot;

namespace
{
	class GodotBuiltins : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			// A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs
			// without its bindings.
			ASSERT_TRUE(godot_test::in_process());
			standin::ErrorLog::clear();
		}
	};

	std::string	text(const String &p_string)
	{
		// The buffer from utf8() is a temporary that lives until the end of this statement; the
		// returned std::string has copied the bytes by then.
		return p_string.utf8().get_data();
	}

	// A running sum of what the two functions below were given, so a test must set it to 0 before
	// it counts.
	int64_t	g_Noted = 0;
	void	note(int64_t p_value) { g_Noted += p_value; }
	// Takes the same parameter as note, so that two callables can differ in nothing but their
	// function.
	void	note_twice(int64_t p_value) { g_Noted += 2 * p_value; }
}

TEST_F(GodotBuiltins, StringIsUtf32InsideAndRoundTripsUtf8)
{
	// Characters of one, two, three and four UTF-8 bytes: 15 bytes for 9 code points. UTF-16 would
	// need 10 units, so the length check tells all three forms apart.
	const char	*utf8 = "h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x94\xA5";	// héllo ✓ 🔥
	const String	s = String::utf8(utf8);
	EXPECT_EQ(s.length(), 9);	// code points, not bytes
	EXPECT_EQ(s[1], U'\u00E9');
	EXPECT_EQ(s[8], U'\U0001F525');
	EXPECT_STREQ(s.utf8().get_data(), utf8);
	// From a C string: one character per byte.
	const String	latin1("caf\xE9");
	EXPECT_EQ(latin1.length(), 4);
	EXPECT_EQ(latin1[3], U'\u00E9');
	EXPECT_EQ(latin1, String::utf8("caf\xC3\xA9"));
	// Bad UTF-8 becomes U+FFFD, and a length stops the read.
	const String	bad = String::utf8("a\xC3", 2);
	// 0xC3 opens a two-byte sequence that the length of 2 cuts off: the a stays and the lone byte
	// becomes one replacement character.
	EXPECT_EQ(bad.length(), 2);
	EXPECT_EQ(bad[1], U'\uFFFD');
	EXPECT_EQ(String::utf8("abcdef", 3), String("abc"));
	EXPECT_TRUE(String().is_empty());
	EXPECT_EQ(String("ab") + String("cd"), String("abcd"));
	EXPECT_TRUE(String("abc") < String("abd"));
}

TEST_F(GodotBuiltins, StringPathAndTextOperations)
{
	struct Case
	{
		const char	*input;
		// A plain function pointer is enough, since lambdas without captures convert to it.
		String		(*operation)(const String &);
		const char	*expected;
	};
	// Both texts of a row become a String with one character per byte, so \xC9 is É and lower case
	// must give \xE9. In the simplify_path rows a ".." removes the folder before it, but one with
	// nothing left to remove stays: "../a/../../b" loses a and ends as "../../b".
	const Case	cases[] = {
		{ "res://fx", [](const String &s) { return s.path_join("a.qwfx"); }, "res://fx/a.qwfx" },
		{ "res://fx/", [](const String &s) { return s.path_join("a.qwfx"); }, "res://fx/a.qwfx" },
		{ "", [](const String &s) { return s.path_join("a.qwfx"); }, "a.qwfx" },
		{ "res://fx/Smoke.QWB", [](const String &s) { return s.get_extension().to_lower(); }, "qwb" },
		{ "res://fx.d/Smoke", [](const String &s) { return s.get_extension(); }, "" },
		{ "archive.tar.gz", [](const String &s) { return s.get_extension(); }, "gz" },
		{ "res://a/b.qwfx", [](const String &s) { return s.get_file(); }, "b.qwfx" },
		{ "res://a/b.qwfx", [](const String &s) { return s.get_basename(); }, "res://a/b" },
		{ "res://a/b.qwfx", [](const String &s) { return s.get_base_dir(); }, "res://a" },
		{ "res://b.qwfx", [](const String &s) { return s.get_base_dir(); }, "res://" },
		{ "/abs/x", [](const String &s) { return s.get_base_dir(); }, "/abs" },
		{ "res://a/./b/../c//d", [](const String &s) { return s.simplify_path(); }, "res://a/c/d" },
		{ "res://../x", [](const String &s) { return s.simplify_path(); }, "res://../x" },
		{ "../a/../../b", [](const String &s) { return s.simplify_path(); }, "../../b" },
		{ "MiXeD \xC9t\xE9", [](const String &s) { return s.to_lower(); }, "mixed \xE9t\xE9" },
		{ "MiXeD", [](const String &s) { return s.to_upper(); }, "MIXED" },
		{ "a-b-a", [](const String &s) { return s.replace("a", "xy"); }, "xy-b-xy" },
		{ "abcdef", [](const String &s) { return s.substr(2, 3); }, "cde" },
		{ "abcdef", [](const String &s) { return s.substr(4); }, "ef" },
	};
	for (const Case &c : cases)
		EXPECT_EQ(text(c.operation(String(c.input))), String(c.expected).utf8().get_data()) << c.input;

	EXPECT_TRUE(String("res://fx/a").begins_with("res://"));
	EXPECT_FALSE(String("res:/fx").begins_with("res://"));
	EXPECT_TRUE(String("a.qwb").ends_with(".qwb"));
	EXPECT_TRUE(String("abcabc").contains("ca"));
	// Starting at index 3 passes over the c at index 2 and finds the one at 5.
	EXPECT_EQ(String("abcabc").find("c", 3), 5);
	EXPECT_EQ(String("abc").find("z"), -1);
	// The empty piece between the two commas counts, giving three parts; passing false below drops
	// it and leaves two.
	const PackedStringArray	parts = String("a,,b").split(",");
	ASSERT_EQ(parts.size(), 3);
	EXPECT_EQ(parts[2], String("b"));
	EXPECT_EQ(String("a,,b").split(",", false).size(), 2);
	EXPECT_EQ(String::num(0.5), String("0.5"));
	// To five decimals the value is 42.13000, and the trailing zeros are not written.
	EXPECT_EQ(String::num(42.129999, 5), String("42.13"));
	// 255 is ff in base 16; a negative number gets a minus sign, not its two's complement digits.
	EXPECT_EQ(String::num_int64(-255, 16), String("-ff"));
	EXPECT_EQ(String("same").hash(), String("same").hash());
}

TEST_F(GodotBuiltins, StringFormatsWithAnArray)
{
	EXPECT_EQ(text(vformat(String("%s/%d: %.2f"), String("smoke"), 7, 0.25)), "smoke/7: 0.25");
	// Width 5 puts four spaces before 7, the minus flag puts the four spaces of width 6 after ab,
	// and the 0 flag fills with zeros. The case of x decides the case of the digits, and %% uses
	// up no argument.
	EXPECT_EQ(text(vformat(String("[%5d|%-6s|%03d|%x|%X|%%]"), 7, String("ab"), 7, 255, 255)), "[    7|ab    |007|ff|FF|%]");
	// %c writes the character of code 65, and %v writes each component with six decimals.
	EXPECT_EQ(text(vformat(String("%+d %c %v"), 5, 65, Vector2(1, 2))), "+5 A (1.000000, 2.000000)");
	EXPECT_EQ(text(String("%s") % Variant(String("one"))), "one");
	// Shows that the formats above raised nothing, and leaves the log empty for the deliberate
	// errors that follow.
	EXPECT_TRUE(godot_test::take_error_texts().empty());

	// A count that does not match is the engine's formatting error.
	vformat(String("%s %s"), String("one"));
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "not enough arguments for format string"));
	vformat(String("%s"), String("one"), String("two"));
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "not all arguments converted"));
	vformat(String("%d"), String("x"));
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "a number is required"));
}

TEST_F(GodotBuiltins, StringNamesAreInternedAndNodePathsSplit)
{
	const StringName	a("changed");
	const StringName	b(String("changed"));
	EXPECT_EQ(a, b);
	EXPECT_NE(a, StringName("other"));
	EXPECT_EQ(a.hash(), b.hash());
	EXPECT_EQ(String(a), String("changed"));
	EXPECT_TRUE(StringName().is_empty());
	EXPECT_FALSE(a.is_empty());

	const NodePath	path("root/Main/Emitter");
	EXPECT_EQ(path.get_name_count(), 3);
	EXPECT_EQ(path.get_name(2), StringName("Emitter"));
	EXPECT_EQ(String(path), String("root/Main/Emitter"));
	EXPECT_TRUE(NodePath().is_empty());
	EXPECT_FALSE(RID().is_valid());
	// An id of 0 is what marks an RID as not valid.
	EXPECT_EQ(RID().get_id(), 0);
}

TEST_F(GodotBuiltins, DictionaryKeepsInsertionOrder)
{
	Dictionary	d;
	d["zeta"] = 1;
	d["alpha"] = 2;
	d[3] = "three";
	d["mid"] = Vector3(1, 2, 3);
	// Erased and then set again, alpha goes to the end instead of back to its old place: the order
	// becomes zeta, 3, mid, alpha.
	EXPECT_TRUE(d.erase("alpha"));
	d["alpha"] = 4;
	const Array	keys = d.keys();
	ASSERT_EQ(keys.size(), 4);
	EXPECT_EQ(String(keys[0]), String("zeta"));
	EXPECT_EQ(static_cast<int64_t>(keys[1]), 3);
	EXPECT_EQ(String(keys[2]), String("mid"));
	EXPECT_EQ(String(keys[3]), String("alpha"));
	EXPECT_EQ(static_cast<int64_t>(d["alpha"]), 4);
	EXPECT_EQ(static_cast<Vector3>(d["mid"]), Vector3(1, 2, 3));
	// Copies share the entries.
	Dictionary	shared = d;
	shared["new"] = true;
	EXPECT_TRUE(d.has("new"));
	// A missing key reads as nil and is not added.
	const Dictionary	&constant = d;
	// The const reference selects the reading operator[], unlike the assignments above, which add
	// their key.
	EXPECT_EQ(constant["missing"].get_type(), Variant::NIL);
	EXPECT_FALSE(d.has("missing"));
	EXPECT_EQ(static_cast<int64_t>(d.get("missing", 9)), 9);
}

TEST_F(GodotBuiltins, ArraysShareAndCanBeTyped)
{
	Array	a;
	// b shares the elements of a, so the two values pushed to a afterwards must show up in b.
	Array	b = a;
	a.push_back(1);
	a.append("two");
	EXPECT_EQ(b.size(), 2);
	EXPECT_EQ(String(b[1]), String("two"));
	EXPECT_EQ(a.find("two"), 1);
	EXPECT_EQ(static_cast<int64_t>(a.pop_back().operator String().length()), 3);
	EXPECT_FALSE(a.is_typed());

	TypedArray<String>	strings;
	// The template argument sets the element type: a built-in type for String, a class name for
	// RefCounted further down.
	EXPECT_TRUE(strings.is_typed());
	EXPECT_EQ(strings.get_typed_builtin(), Variant::STRING);
	strings.push_back("ok");
	strings.push_back(5);	// refused
	EXPECT_EQ(strings.size(), 1);
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "TypedArray of type 'String'"));

	// Typed by class: objects of it and of classes derived from it.
	TypedArray<RefCounted>	objects;
	EXPECT_EQ(objects.get_typed_class_name(), StringName("RefCounted"));
	Ref<godot_test::QWInProcessCounter>	counter;
	counter.instantiate();
	objects.push_back(counter);
	// Not reference counted, so the test has to free it; as the array refuses it, memdelete leaves
	// no element pointing at a dead object.
	godot_test::QWInProcessPlain	*plain = memnew(godot_test::QWInProcessPlain);
	objects.push_back(plain);	// not a RefCounted: refused
	EXPECT_EQ(objects.size(), 1);
	// Taking the texts here also keeps the refused push apart from the typing error checked at the
	// end.
	EXPECT_FALSE(godot_test::take_error_texts().empty());
	memdelete(plain);
	// Typing twice, or a typed array with elements, is refused.
	objects.set_typed(GDEXTENSION_VARIANT_TYPE_INT, StringName(), Variant());
	EXPECT_EQ(objects.get_typed_class_name(), StringName("RefCounted"));
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "Type can only be set once"));
}

TEST_F(GodotBuiltins, PackedArraysResizeIndexAndDecode)
{
	PackedByteArray	bytes;
	ASSERT_EQ(bytes.resize(8), OK);
	const float	value = 1.5f;
	// The float fills bytes 4 to 7, the last place where four bytes fit into eight, so
	// decode_float(4) is the highest offset that works.
	std::memcpy(bytes.ptrw() + 4, &value, sizeof(value));
	EXPECT_EQ(bytes.decode_float(4), 1.5);
	// At the end and past it: the engine's error, and 0.
	EXPECT_EQ(bytes.decode_float(5), 0.0);
	EXPECT_EQ(bytes.decode_float(-1), 0.0);
	// Offset 5 would need bytes 5 to 8 of an array that ends at 7, and -1 starts before it; each
	// call logs one error.
	EXPECT_EQ(godot_test::take_error_texts().size(), 2u);

	// Copy on write: a copy keeps its bytes when the original changes.
	PackedByteArray	copy = bytes;
	bytes.set(0, 200);
	EXPECT_EQ(bytes[0], 200);
	EXPECT_EQ(copy[0], 0);
	// An index outside reports and reads a default element.
	EXPECT_EQ(bytes[8], 0);
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "out of bounds"));

	PackedVector3Array	points;
	points.push_back(Vector3(1, 2, 3));
	points.push_back(Vector3(4, 5, 6));
	EXPECT_EQ(points.size(), 2);
	EXPECT_EQ(points.ptr()[1], Vector3(4, 5, 6));
	PackedStringArray	names;
	names.push_back("a");
	names.push_back("b");
	EXPECT_EQ(names[1], String("b"));
	PackedFloat32Array	floats;
	floats.resize(3);
	floats.set(2, 0.5f);
	EXPECT_EQ(floats[2], 0.5f);
	// A size below zero is refused through the returned error code.
	EXPECT_EQ(floats.resize(-1), ERR_INVALID_PARAMETER);
	EXPECT_TRUE(PackedColorArray().is_empty());
}

TEST_F(GodotBuiltins, VariantConvertsAsTheEngine)
{
	EXPECT_EQ(Variant(true).get_type(), Variant::BOOL);
	EXPECT_EQ(Variant(int64_t(5)).get_type(), Variant::INT);
	EXPECT_EQ(Variant(0.5).get_type(), Variant::FLOAT);
	// The fraction is cut off; rounding would have given 4.
	EXPECT_EQ(static_cast<int64_t>(Variant(3.9)), 3);
	EXPECT_EQ(static_cast<double>(Variant(int64_t(3))), 3.0);
	EXPECT_TRUE(static_cast<bool>(Variant(int64_t(2))));
	EXPECT_EQ(static_cast<int64_t>(Variant(true)), 1);
	EXPECT_EQ(String(Variant(int64_t(12))), String("12"));
	// A whole float keeps its ".0" as text, which tells it from the int 12 above.
	EXPECT_EQ(String(Variant(1.0)), String("1.0"));
	EXPECT_EQ(static_cast<StringName>(Variant(String("name"))), StringName("name"));
	EXPECT_EQ(String(Variant(StringName("name"))), String("name"));
	EXPECT_EQ(static_cast<Color>(Variant(Color(0.1f, 0.2f, 0.3f, 0.4f))), Color(0.1f, 0.2f, 0.3f, 0.4f));
	EXPECT_EQ(static_cast<Vector2>(Variant(Vector2(1, 2))), Vector2(1, 2));
	EXPECT_EQ(static_cast<Vector3>(Variant(Vector3(1, 2, 3))), Vector3(1, 2, 3));
	EXPECT_EQ(static_cast<Vector4>(Variant(Vector4(1, 2, 3, 4))), Vector4(1, 2, 3, 4));
	Transform3D	t;
	t.origin = Vector3(7, 8, 9);
	EXPECT_EQ(static_cast<Transform3D>(Variant(t)), t);
	// No conversion gives the target's default.
	EXPECT_EQ(static_cast<Vector3>(Variant("text")), Vector3());
	// An int and a float with the same value are equal although their types differ.
	EXPECT_EQ(Variant(int64_t(1)), Variant(1.0));
	EXPECT_NE(Variant("a"), Variant("b"));
	EXPECT_EQ(Variant().get_type(), Variant::NIL);

	Ref<godot_test::QWInProcessCounter>	counter;
	counter.instantiate();
	const Variant	held(counter);
	EXPECT_EQ(held.get_type(), Variant::OBJECT);
	// The variant leads back to the very same C++ object, not to a second wrapper around it.
	EXPECT_EQ(static_cast<Object *>(held), counter.ptr());
	EXPECT_EQ(Ref<godot_test::QWInProcessCounter>(held), counter);
}

TEST_F(GodotBuiltins, CallablesCallBindAndDefer)
{
	Ref<godot_test::QWInProcessCounter>	counter;
	counter.instantiate();
	// A method callable, by name.
	const Callable	twice(counter.ptr(), "twice");
	EXPECT_TRUE(twice.is_valid());
	EXPECT_EQ(twice.get_method(), StringName("twice"));
	EXPECT_EQ(twice.get_object(), counter.ptr());
	// The call finds the method by the name that QWInProcessCounter::_bind_methods bound: 2 * 21 =
	// 42.
	EXPECT_EQ(static_cast<int64_t>(twice.call(21)), 42);

	// A member-function callable; two of the same function are equal.
	godot_test::QWInProcessPlain	*plain = memnew(godot_test::QWInProcessPlain);
	const Callable	bump = callable_mp(plain, &godot_test::QWInProcessPlain::bump);
	EXPECT_EQ(bump, callable_mp(plain, &godot_test::QWInProcessPlain::bump));
	EXPECT_EQ(bump.get_object_id(), plain->get_instance_id());
	bump.call(3);
	EXPECT_EQ(plain->calls, 3);
	EXPECT_TRUE(bump.get_custom_userdata() != nullptr);

	// Bound arguments come after the caller's; chained binds are read from
	// right to left, as the engine's class reference says: c.bind(a).bind(b)
	// called with (x) calls c with (x, b, a).
	const Callable	collect = callable_mp(plain, &godot_test::QWInProcessPlain::collect);
	collect.bind("a").bind("b").call("x");
	ASSERT_EQ(plain->seen.size(), 3);
	EXPECT_EQ(String(plain->seen[0]), String("x"));
	EXPECT_EQ(String(plain->seen[1]), String("b"));
	EXPECT_EQ(String(plain->seen[2]), String("a"));
	// Values given in one bind keep their order, so the call becomes (x, p, q), where two chained
	// binds came out reversed.
	collect.bind("p", "q").call("x");
	EXPECT_EQ(String(plain->seen[1]), String("p"));
	EXPECT_EQ(String(plain->seen[2]), String("q"));
	// The caller passes nothing, so the bound 4 is the only argument: 2 * 4 = 8.
	EXPECT_EQ(static_cast<int64_t>(twice.bind(4).call()), 8);
	// Switches off only the echo of the expected error; it is still logged, which the check below
	// relies on. The echo must be switched on again for the tests that follow.
	standin::ErrorLog::set_echo(false);
	twice.bind(4).call(1);	// one argument too many
	standin::ErrorLog::set_echo(true);
	EXPECT_FALSE(godot_test::take_error_texts().empty());

	// Deferred: nothing until the queue runs.
	bump.call_deferred(10);
	// Still 3 from the direct call. The flush then runs the one queued call, which brings the
	// count to 3 + 10 = 13.
	EXPECT_EQ(plain->calls, 3);
	EXPECT_EQ(standin::MessageQueue::flush(), 1u);
	EXPECT_EQ(plain->calls, 13);

	// A callable of a freed object is no longer valid, and calling it does nothing.
	memdelete(plain);
	EXPECT_FALSE(bump.is_valid());
	EXPECT_FALSE(Callable().is_valid());
	EXPECT_TRUE(Callable().is_null());
}

// A free function's callable has no object and stays valid; it is equal to
// another of the same function and values, and takes no arguments of its
// caller. A member function's made for no object is never valid.
TEST_F(GodotBuiltins, StaticCallablesNeedNoObjectAndTakeOnlyTheirBoundValues)
{
	g_Noted = 0;
	// The bound value is the whole argument list, so call() without arguments runs note(2).
	const Callable	two = callable_static(&note, int64_t(2));
	EXPECT_TRUE(two.is_valid());
	EXPECT_EQ(two.get_object_id(), 0u);
	two.call();
	EXPECT_EQ(g_Noted, 2);
	EXPECT_EQ(two, callable_static(&note, int64_t(2)));
	EXPECT_FALSE(two == callable_static(&note, int64_t(3)));
	EXPECT_FALSE(two == callable_static(&note_twice, int64_t(2)));
	standin::ErrorLog::set_echo(false);
	two.call(1);
	standin::ErrorLog::set_echo(true);
	EXPECT_FALSE(godot_test::take_error_texts().empty());
	EXPECT_EQ(g_Noted, 2) << "a call with arguments is refused";

	// The cast supplies the class type that callable_mp works with, which a bare nullptr does not
	// have.
	EXPECT_FALSE(callable_mp(static_cast<godot_test::QWInProcessPlain *>(nullptr), &godot_test::QWInProcessPlain::bump).is_valid());
}

TEST_F(GodotBuiltins, HashMapAndLocalVectorOnTheEngineAllocator)
{
	// Taken before the inner block opens. The containers and their strings are destroyed at its
	// closing brace, so the count must come back to exactly this number.
	const int64_t	baseline = standin::live_allocations();
	{
		HashMap<uint32_t, String>	map;
		LocalVector<int>			list = { 1, 2, 3 };
		// Keeps the address of the stored value, to be compared once the map has grown.
		String	*first = &map.insert(7, "seven");
		for (uint32_t i = 0; i < 100; ++i)	// past several rehashes
			map[1000 + i] = String::num_int64(i);
		EXPECT_EQ(first, map.getptr(7));	// elements keep their address
		EXPECT_EQ(map.size(), 101u);
		EXPECT_TRUE(map.erase(1050));
		EXPECT_FALSE(map.erase(1050));
		EXPECT_FALSE(map.has(1050));
		uint32_t	previous = 0;
		int			count = 0;
		for (const auto &entry : map)	// insertion order
		{
			// The comparison begins with the third entry: 7 and 1000 are passed over, then 1001
			// must exceed 1000, and so on. Across the erased key, 1051 follows 1049.
			if (count++ > 1)
			{
				EXPECT_GT(entry.key, previous);
			}
			previous = entry.key;
		}
		// Key 7 and the keys 1000 to 1099 make 101 entries, less the erased one.
		EXPECT_EQ(count, 100);
		EXPECT_EQ(map.begin()->key, 7u);
		HashMap<uint32_t, String>	copy = map;
		EXPECT_EQ(*copy.getptr(1099), String("99"));
		list.push_back(4);
		// The later elements move down, so 1, 2, 3, 4 becomes 2, 3, 4 and the value 4 ends up at
		// index 2.
		list.remove_at(0);
		EXPECT_EQ(list.size(), 3u);
		EXPECT_EQ(list[0], 2);
		EXPECT_EQ(list.find(4), 2);
		// Shows that the containers really draw on the counted allocator; without this, the
		// equality after the block would prove nothing.
		EXPECT_GT(standin::live_allocations(), baseline);
	}
	EXPECT_EQ(standin::live_allocations(), baseline);
}

TEST_F(GodotBuiltins, ValueTypesInvertAndPrintGoesToTheEngine)
{
	// A rotation about z, a scale and a translation: T times its inverse is the identity.
	Transform3D	t(Basis(Vector3(0, -2, 0), Vector3(2, 0, 0), Vector3(0, 0, 3)), Vector3(1, 2, 3));
	const Transform3D	identity = t * t.affine_inverse();
	// Compared within a tolerance because the inverse contains 1/3 for the z scale, which a float
	// cannot hold exactly.
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 3; ++c)
			EXPECT_NEAR(identity.basis[r][c], r == c ? 1.0f : 0.0f, 1e-6f);
	EXPECT_NEAR(identity.origin.length(), 0.0f, 1e-6f);
	// t moves the zero point to (1, 2, 3), so its inverse must bring that point back to zero.
	EXPECT_EQ(t.affine_inverse().xform(Vector3(1, 2, 3)), Vector3());
	// The rotation contributes 1 and the scales 2 * 2 * 3 = 12.
	EXPECT_FLOAT_EQ(t.basis.determinant(), 12.0f);
	// The three vectors given to Basis are its rows, so column 0 collects their x components: 0,
	// 2, 0.
	EXPECT_EQ(t.basis.get_column(0), Vector3(0, 2, 0));
	EXPECT_EQ(Vector3(1, 0, 0).cross(Vector3(0, 1, 0)), Vector3(0, 0, 1));
	const Projection	p;
	EXPECT_EQ(p[3], Vector4(0, 0, 0, 1));

	// Drops earlier output, so that take() answers only what the print below wrote.
	standin::Output::clear();
	UtilityFunctions::print("value ", 1, " ", 2.5, " ", Vector3(1, 2, 3));
	const std::vector<std::string>	lines = standin::Output::take();
	ASSERT_EQ(lines.size(), 1u);
	// One call makes one line, and the arguments are joined without separators: the spaces come
	// from the strings. Vector components are written as "1.0" here, not with the six decimals of
	// %v.
	EXPECT_EQ(lines[0], "value 1 2.5 (1.0, 2.0, 3.0)");
	// Singletons, through global_get_singleton.
	Object	*class_db = internal::get_singleton("ClassDB");
	ASSERT_NE(class_db, nullptr);
	EXPECT_EQ(class_db->get_class(), String("ClassDB"));
	// The singleton exists but is not a RefCounted, so the typed lookup gives null instead of a
	// pointer of the wrong class.
	EXPECT_EQ(internal::singleton<RefCounted>("ClassDB"), nullptr);
	standin::ErrorLog::set_echo(false);
	EXPECT_EQ(internal::get_singleton("NoSuchSingleton"), nullptr);
	standin::ErrorLog::set_echo(true);
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "non-existent singleton 'NoSuchSingleton'"));
}
