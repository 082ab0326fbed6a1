// The built-in types' methods and constructors, and the utility functions,
// by the rows of the method table.
#include "builtin_bind.hpp"

#include "standin/error_log.hpp"
#include "standin/message_queue.hpp"

namespace standin::builtins
{
	namespace api = godot::api;

	namespace
	{
		// Fills the single Table of built-in methods, constructors and utility functions. Each add
		// function binds one group of rows to small lambdas that forward to the C++ types, and
		// table() runs them all inside a static initialiser, then hands out the finished table as
		// const. Since the binders check each lambda's types against its row, the parameter and
		// result types written here are part of the contract and not a matter of style. The
		// utilities skip that layer and work on the raw argument pointers themselves.
		PackedStringArray	to_packed(const std::vector<String> &p_parts)
		{
			PackedStringArray	out;
			for (const String &part : p_parts)
				out.push_back(part);
			return out;
		}

		void	add_strings(Table &t)
		{
			constructor<api::String::ctor_empty, String>(t, []() { return String(); });
			// The copy constructors take their value by copy and return it; constructor() then
			// builds the new object from it in the caller's storage.
			constructor<api::String::ctor_copy, String>(t, [](String s) { return s; });
			constructor<api::String::ctor_from_string_name, String>(t, [](StringName n) { return n.string(); });
			constructor<api::String::ctor_from_node_path, String>(t, [](NodePath p) { return p.to_string(); });
			// The result type enters the checked signature and selects the PtrArg encoding, so
			// int64_t is spelled out instead of being left to whatever length() returns. The other
			// lambdas with an explicit int64_t follow the same rule.
			method<api::String::length>(t, [](const String &s) -> int64_t { return s.length(); });
			method<api::String::is_empty>(t, [](const String &s) { return s.is_empty(); });
			method<api::String::begins_with>(t, [](const String &s, String text) { return s.begins_with(text); });
			method<api::String::ends_with>(t, [](const String &s, String text) { return s.ends_with(text); });
			method<api::String::contains>(t, [](const String &s, String what) { return s.contains(what); });
			method<api::String::find>(t, [](const String &s, String what, int64_t from) { return s.find(what, from); });
			method<api::String::substr>(t, [](const String &s, int64_t from, int64_t len) { return s.substr(from, len); });
			method<api::String::replace>(t, [](const String &s, String what, String with) { return s.replace(what, with); });
			method<api::String::split>(t, [](const String &s, String delimiter, bool allow_empty, int64_t maxsplit) {
				// split() yields a std::vector, which isn't a type of the interface; to_packed()
				// copies the parts in order into the array that goes out.
				return to_packed(s.split(delimiter, allow_empty, maxsplit));
			});
			method<api::String::to_lower>(t, [](const String &s) { return s.to_lower(); });
			method<api::String::to_upper>(t, [](const String &s) { return s.to_upper(); });
			method<api::String::path_join>(t, [](const String &s, String file) { return s.path_join(file); });
			method<api::String::simplify_path>(t, [](const String &s) { return s.simplify_path(); });
			method<api::String::get_extension>(t, [](const String &s) { return s.get_extension(); });
			method<api::String::get_basename>(t, [](const String &s) { return s.get_basename(); });
			method<api::String::get_file>(t, [](const String &s) { return s.get_file(); });
			method<api::String::get_base_dir>(t, [](const String &s) { return s.get_base_dir(); });
			method<api::String::hash>(t, [](const String &s) -> int64_t { return s.hash(); });
			// num and num_int64 have no self, so their first lambda parameter is already
			// p_args[0]. Binding them with method() would take number for the object.
			static_method<api::String::num>(t, [](double number, int64_t decimals) { return String::num(number, decimals); });
			static_method<api::String::num_int64>(t, [](int64_t number, int64_t base, bool capitalize) { return String::num_int64(number, base, capitalize); });

			constructor<api::StringName::ctor_empty, StringName>(t, []() { return StringName(); });
			constructor<api::StringName::ctor_copy, StringName>(t, [](StringName n) { return n; });
			constructor<api::StringName::ctor_from_string, StringName>(t, [](String s) { return StringName(s); });
			method<api::StringName::hash>(t, [](const StringName &n) -> int64_t { return n.hash(); });

			constructor<api::NodePath::ctor_empty, NodePath>(t, []() { return NodePath(); });
			constructor<api::NodePath::ctor_copy, NodePath>(t, [](NodePath p) { return p; });
			constructor<api::NodePath::ctor_from_string, NodePath>(t, [](String s) { return NodePath(s); });
			method<api::NodePath::is_empty>(t, [](const NodePath &p) { return p.is_empty(); });
			method<api::NodePath::get_name_count>(t, [](const NodePath &p) { return p.get_name_count(); });
			method<api::NodePath::get_name>(t, [](const NodePath &p, int64_t i) { return p.get_name(i); });

			constructor<api::RID::ctor_empty, RID>(t, []() { return RID(); });
			constructor<api::RID::ctor_copy, RID>(t, [](RID r) { return r; });
			method<api::RID::is_valid>(t, [](const RID &r) { return r.is_valid(); });
			// The interface's integer is signed, hence the cast from the id's own type.
			method<api::RID::get_id>(t, [](const RID &r) -> int64_t { return static_cast<int64_t>(r.id); });
		}

		void	add_callables(Table &t)
		{
			constructor<api::Callable::ctor_empty, Callable>(t, []() { return Callable(); });
			constructor<api::Callable::ctor_copy, Callable>(t, [](Callable c) { return c; });
			constructor<api::Callable::ctor_from_object_method, Callable>(t, [](Object *o, StringName m) { return Callable(o, m); });
			// The lambda gets the Variant pointers and their count untouched and passes them
			// straight to callp().
			vararg_method<api::Callable::call>(t, [](const Callable &c, const Variant **args, int count) {
				CallError	error;
				Variant		result = c.callp(args, count, error);
				// A failed call is only logged. The function returns normally, so the caller
				// learns of the failure from the log and not from the result.
				if (error.error != GDEXTENSION_CALL_OK)
					STANDIN_ERROR("Error calling '" + c.to_string().utf8() + "' (call error " + std::to_string(error.error) + ").");
				return result;
			});
			// The lambda returns nothing, so has_return is false and r_return is never written.
			vararg_method<api::Callable::call_deferred>(t, [](const Callable &c, const Variant **args, int count) { c.call_deferredp(args, count); });
			vararg_method<api::Callable::bind>(t, [](const Callable &c, const Variant **args, int count) {
				std::vector<Variant>	bound;
				// The argument pointers belong to the caller and are good only for this call,
				// while the bound callable outlives it, so the Variants are copied.
				for (int i = 0; i < count; ++i)
					bound.push_back(*args[i]);
				return c.bind(std::move(bound));
			});
			method<api::Callable::is_valid>(t, [](const Callable &c) { return c.is_valid(); });
			method<api::Callable::is_null>(t, [](const Callable &c) { return c.is_null(); });
			method<api::Callable::get_object_id>(t, [](const Callable &c) -> int64_t { return static_cast<int64_t>(c.get_object_id()); });
			method<api::Callable::get_method>(t, [](const Callable &c) { return c.get_method(); });
		}

		void	add_containers(Table &t)
		{
			constructor<api::Dictionary::ctor_empty, Dictionary>(t, []() { return Dictionary(); });
			constructor<api::Dictionary::ctor_copy, Dictionary>(t, [](Dictionary d) { return d; });
			method<api::Dictionary::size>(t, [](const Dictionary &d) { return d.size(); });
			method<api::Dictionary::is_empty>(t, [](const Dictionary &d) { return d.is_empty(); });
			// Methods that change the container take a non-const reference, which reaches the
			// caller's own object; a by-value parameter here would edit a copy.
			method<api::Dictionary::clear>(t, [](Dictionary &d) { d.clear(); });
			method<api::Dictionary::has>(t, [](const Dictionary &d, Variant key) { return d.has(key); });
			method<api::Dictionary::erase>(t, [](Dictionary &d, Variant key) { return d.erase(key); });
			// The fallback is a required argument at this level: p_args must hold two pointers,
			// since the wrapper decodes both without looking at the count.
			method<api::Dictionary::get>(t, [](const Dictionary &d, Variant key, Variant fallback) { return d.get(key, fallback); });
			method<api::Dictionary::keys>(t, [](const Dictionary &d) { return d.keys(); });
			method<api::Dictionary::values>(t, [](const Dictionary &d) { return d.values(); });
			method<api::Dictionary::duplicate>(t, [](const Dictionary &d, bool deep) { return d.duplicate(deep); });

			constructor<api::Array::ctor_empty, Array>(t, []() { return Array(); });
			constructor<api::Array::ctor_copy, Array>(t, [](Array a) { return a; });
			method<api::Array::size>(t, [](const Array &a) { return a.size(); });
			method<api::Array::is_empty>(t, [](const Array &a) { return a.is_empty(); });
			method<api::Array::clear>(t, [](Array &a) { a.clear(); });
			method<api::Array::resize>(t, [](Array &a, int64_t size) { return a.resize(size); });
			// Returns nothing, unlike push_back of the packed arrays below, whose result is passed
			// on.
			method<api::Array::push_back>(t, [](Array &a, Variant v) { a.push_back(v); });
			method<api::Array::pop_back>(t, [](Array &a) { return a.pop_back(); });
			method<api::Array::insert>(t, [](Array &a, int64_t at, Variant v) { return a.insert(at, v); });
			method<api::Array::remove_at>(t, [](Array &a, int64_t at) { a.remove_at(at); });
			method<api::Array::has>(t, [](const Array &a, Variant v) { return a.has(v); });
			method<api::Array::find>(t, [](const Array &a, Variant v, int64_t from) { return a.find(v, from); });
			method<api::Array::duplicate>(t, [](const Array &a, bool deep) { return a.duplicate(deep); });
			method<api::Array::is_typed>(t, [](const Array &a) { return a.is_typed(); });
			// Spelled as int64_t because the interface has no pointer form for the C++ enum or
			// integer type behind it; the number is that of the element type.
			method<api::Array::get_typed_builtin>(t, [](const Array &a) -> int64_t { return a.get_typed_builtin(); });
			method<api::Array::get_typed_class_name>(t, [](const Array &a) { return a.get_typed_class_name(); });
		}

		// Binds the rows that the packed arrays have in common. P is the array, the next seven
		// parameters are its rows, and E is the argument type push_back has in the interface,
		// which can be wider than the stored element.
		template <class P, class Ctor, class Copy, class Size, class Empty, class Clear, class Resize, class PushBack, class E>
		void	add_packed(Table &t)
		{
			constructor<Ctor, P>(t, []() { return P(); });
			constructor<Copy, P>(t, [](P p) { return p; });
			method<Size>(t, [](const P &p) { return p.size(); });
			method<Empty>(t, [](const P &p) { return p.is_empty(); });
			method<Clear>(t, [](P &p) { p.clear(); });
			method<Resize>(t, [](P &p, int64_t size) { return p.resize(size); });
			// Narrows the interface's argument to the stored type. For PackedByteArray E is
			// int64_t and the element is uint8_t, so pushing 300 stores 44; for PackedFloat32Array
			// a double is rounded to float.
			method<PushBack>(t, [](P &p, E value) { return p.push_back(static_cast<typename P::Element>(value)); });
		}

// Relies on the row namespace having the same name as the C++ type, and on a Table named t at the
// place of use. The rows go in the order add_packed() declares them; swapped rows would fail the
// signature check.
#define QW_STANDIN_PACKED(m_type, m_argument)                                                           \
		add_packed<m_type, api::m_type::ctor_empty, api::m_type::ctor_copy, api::m_type::size,        \
				api::m_type::is_empty, api::m_type::clear, api::m_type::resize, api::m_type::push_back, m_argument>(t);

		void	add_packed_arrays(Table &t)
		{
			// The second argument must be the type the row's push_back names: integer arrays take
			// int64_t and float arrays double, whatever their element width.
			QW_STANDIN_PACKED(PackedByteArray, int64_t)
			QW_STANDIN_PACKED(PackedInt32Array, int64_t)
			QW_STANDIN_PACKED(PackedInt64Array, int64_t)
			QW_STANDIN_PACKED(PackedFloat32Array, double)
			QW_STANDIN_PACKED(PackedFloat64Array, double)
			QW_STANDIN_PACKED(PackedStringArray, String)
			QW_STANDIN_PACKED(PackedVector2Array, Vector2)
			QW_STANDIN_PACKED(PackedVector3Array, Vector3)
			QW_STANDIN_PACKED(PackedColorArray, Color)
			QW_STANDIN_PACKED(PackedVector4Array, Vector4)
			method<api::PackedByteArray::decode_float>(t, [](const PackedByteArray &p, int64_t offset) { return decode_float(p, offset); });
		}

		// Joins the text of the arguments with nothing between them: "a" and "b" give "ab", and no
		// arguments give an empty line. Each pointer must refer to a Variant.
		std::string	joined(const GDExtensionConstTypePtr *p_args, int p_count)
		{
			std::string	line;
			for (int i = 0; i < p_count; ++i)
				line += static_cast<const Variant *>(p_args[i])->stringify().utf8();
			return line;
		}

		void	add_utilities(Table &t)
		{
			utility<api::utility::print>(t, [](GDExtensionTypePtr, const GDExtensionConstTypePtr *p_args, int p_count) {
				Output::print(joined(p_args, p_count));
			});
			// Differs from print only in the flag handed to Output::print().
			utility<api::utility::printerr>(t, [](GDExtensionTypePtr, const GDExtensionConstTypePtr *p_args, int p_count) {
				Output::print(joined(p_args, p_count), true);
			});
			// The id arrives as a plain int64_t, not a Variant, and is cast back to the unsigned
			// type ObjectDB uses. r_return is written without a null test, so the caller must
			// supply a bool.
			utility<api::utility::is_instance_id_valid>(t, [](GDExtensionTypePtr r_return, const GDExtensionConstTypePtr *p_args, int) {
				*static_cast<bool *>(r_return) = ObjectDB::is_valid(static_cast<uint64_t>(*static_cast<const int64_t *>(p_args[0])));
			});
			// Here the argument is a Variant, unlike the integer above; the answer is whether
			// get_object() yields a pointer.
			utility<api::utility::is_instance_valid>(t, [](GDExtensionTypePtr r_return, const GDExtensionConstTypePtr *p_args, int) {
				*static_cast<bool *>(r_return) = static_cast<const Variant *>(p_args[0])->get_object() != nullptr;
			});
		}
	}

	const Table	&table()
	{
		// The language runs this initialiser once even if several threads arrive together, and the
		// others wait for it. A row that doesn't match its lambda therefore shows up at the first
		// call of table(), not when the method is used.
		static const Table	kTable = [] {
			Table	t;
			add_strings(t);
			add_callables(t);
			add_containers(t);
			add_packed_arrays(t);
			add_utilities(t);
			return t;
		}();
		return kTable;
	}
}
