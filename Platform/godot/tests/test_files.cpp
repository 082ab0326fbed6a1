// Files over "res://" through the bindings: FileAccess in every mode with
// its byte forms, DirAccess, and ProjectSettings' records.
#include <chrono>
#include <filesystem>

#include <godot/classes/dir_access.hpp>
#include <godot/classes/file_access.hpp>
#include <godot/classes/project_settings.hpp>

#include "godot_test_support.hpp"

using godot::FileAccess;
using godot::Ref;

namespace
{
	// gtest builds a new fixture for each test, so m_Folder exists before SetUp runs and goes away
	// after the test body. Files left by one test are therefore not counted on in another: each
	// test writes what it needs.
	class GodotFiles : public ::testing::Test
	{
	protected:
		// Clearing the log here matters because the tests count errors exactly, such as the two
		// refused opens in the round-trip test. A message left from an earlier test would break
		// those counts.
		void	SetUp() override
		{
			// A fatal failure in SetUp makes gtest skip the test body, so nothing below touches
			// the bindings when this is false.
			ASSERT_TRUE(godot_test::in_process());
			standin::ErrorLog::clear();
		}

		godot_test::ResourceFolderScope	m_Folder;
	};

	// Copies up to the terminating zero and leaves the zero out, so "hello world" gives 11 bytes.
	// A text with a zero inside would be cut there.
	godot::PackedByteArray	bytes_of(const char *p_text)
	{
		godot::PackedByteArray	bytes;
		for (const char *c = p_text; *c; ++c)
			bytes.push_back(static_cast<uint8_t>(*c));
		return bytes;
	}

	// The length is passed on its own because the array holds raw bytes with no terminator.
	std::string	text_of(const godot::PackedByteArray &p_bytes)
	{
		return std::string(reinterpret_cast<const char *>(p_bytes.ptr()), static_cast<size_t>(p_bytes.size()));
	}
}

TEST_F(GodotFiles, EveryModeOpensMissingAndExistingFilesAsTheEngineDoes)
{
	struct Case
	{
		FileAccess::ModeFlags	mode;
		bool					opens_missing;	// and creates it
		bool					truncates;
	};
	// READ_WRITE and WRITE_READ both read and write but differ in both columns: the first needs an
	// existing file and keeps its bytes, the second creates a missing file and empties an existing
	// one.
	const Case	kCases[] = {
		{ FileAccess::READ, false, false },
		{ FileAccess::WRITE, true, true },
		{ FileAccess::READ_WRITE, false, false },
		{ FileAccess::WRITE_READ, true, true },
	};
	for (const Case &c : kCases)
	{
		SCOPED_TRACE(c.mode);
		// Each mode gets its own file name. With a shared one, the file written in the READ round
		// would already exist when WRITE is tried on a "missing" file.
		const std::string	name = "res://mode_" + std::to_string(c.mode) + ".bin";
		const godot::String	path(name.c_str());
		// The returned Ref is a temporary that ends with this statement, so the test keeps no
		// handle on the file when it is rewritten below.
		EXPECT_EQ(FileAccess::open(path, c.mode).is_valid(), c.opens_missing);
		EXPECT_EQ(FileAccess::file_exists(path), c.opens_missing);
		// Ten known bytes are put in place whether or not the open above made the file, so the
		// length after the next open shows what that open did: 10 if it kept them, 0 if it
		// truncated.
		m_Folder.write(name, "0123456789");
		const Ref<FileAccess>	file = FileAccess::open(path, c.mode);
		ASSERT_TRUE(file.is_valid());
		EXPECT_TRUE(file->is_open());
		EXPECT_EQ(file->get_length(), c.truncates ? 0u : 10u);
	}
	// The READ and READ_WRITE opens of a missing file gave a null Ref, and that is their whole
	// report: no error is logged.
	EXPECT_TRUE(godot_test::take_error_texts().empty());
}

TEST_F(GodotFiles, BytesRoundTripWithPositionsEndOfFileAndTheRawForms)
{
	const Ref<FileAccess>	file = FileAccess::open("res://fx/../data.bin", FileAccess::WRITE_READ);
	ASSERT_TRUE(file.is_valid());
	EXPECT_TRUE(file->store_buffer(bytes_of("hello world")));
	// Reads and writes share one position. Storing 11 bytes left it at 11, so without this seek
	// the read would start at the end.
	file->seek(0);
	EXPECT_EQ(text_of(file->get_buffer(5)), "hello");
	EXPECT_EQ(file->get_position(), 5u);
	EXPECT_FALSE(file->eof_reached());
	EXPECT_EQ(text_of(file->get_buffer(100)), " world") << "a short read gives the bytes there are";
	EXPECT_TRUE(file->eof_reached());
	// Of the 11 bytes, 5 lie after position 6, so the 8-byte raw read below returns 5 and only
	// those are compared.
	file->seek(6);
	EXPECT_FALSE(file->eof_reached()) << "a seek clears the end-of-file mark";
	uint8_t	raw[8] = {};
	EXPECT_EQ(file->get_buffer(raw, sizeof(raw)), 5u);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(raw), 5), "world");
	// The last read stopped at 11, the end of the file, so these two bytes are appended and the
	// length becomes 11 + 2 = 13.
	file->store_buffer(reinterpret_cast<const uint8_t *>("!!"), 2);
	file->flush();
	EXPECT_EQ(file->get_length(), 13u);
	file->close();
	EXPECT_FALSE(file->is_open());
	EXPECT_EQ(m_Folder.read("res://data.bin"), "hello world!!");

	// Only "res://" paths inside the folder are served.
	EXPECT_TRUE(FileAccess::open("/tmp/anything", FileAccess::READ).is_null());
	EXPECT_TRUE(FileAccess::open("res://../outside.bin", FileAccess::WRITE).is_null());
	// file_exists answers false for an outside path without logging, so the two errors counted
	// next come from the two refused opens.
	EXPECT_FALSE(FileAccess::file_exists("res://../data.bin"));
	EXPECT_EQ(godot_test::take_error_texts().size(), 2u);
}

// A file's time is its last change, to the second, as the engine gives it
// (0 for a file it cannot stat); remove_absolute removes a file or an
// empty folder.
TEST_F(GodotFiles, FilesGiveTheirTimeAndAreRemoved)
{
	using godot::DirAccess;
	using godot::FileAccess;
	m_Folder.write("res://fx/old.txt", "old");
	// Fifty hours back keeps the expected time well away from the moment of writing, so an answer
	// of "now" or the creation time would fail.
	const auto	changed = std::filesystem::file_time_type::clock::now() - std::chrono::hours(50);
	std::filesystem::last_write_time(m_Folder.path("res://fx/old.txt"), changed);
	// The file clock may count from another epoch than the system clock, so the time is converted
	// before it is cut to whole seconds.
	const uint64_t	seconds = uint64_t(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(changed).time_since_epoch()).count());
	EXPECT_EQ(FileAccess::get_modified_time("res://fx/old.txt"), seconds);
	EXPECT_EQ(FileAccess::get_modified_time("res://fx/missing.txt"), 0u);
	EXPECT_TRUE(godot_test::take_error_texts().empty());

	m_Folder.write("res://fx/full/kept.txt", "kept");
	EXPECT_EQ(DirAccess::remove_absolute("res://fx/old.txt"), godot::OK);
	EXPECT_FALSE(FileAccess::file_exists("res://fx/old.txt"));
	EXPECT_EQ(DirAccess::remove_absolute("res://fx/old.txt"), godot::FAILED);
	EXPECT_EQ(DirAccess::remove_absolute("res://fx/full"), godot::FAILED) << "a folder that is not empty";
	EXPECT_EQ(DirAccess::remove_absolute("res://fx/full/kept.txt"), godot::OK);
	EXPECT_EQ(DirAccess::remove_absolute("res://fx/full"), godot::OK);
	EXPECT_FALSE(DirAccess::open("res://")->dir_exists("res://fx/full"));
	EXPECT_TRUE(godot_test::take_error_texts().empty());
	EXPECT_EQ(DirAccess::remove_absolute("/tmp/anything"), godot::ERR_INVALID_PARAMETER);
	EXPECT_EQ(godot_test::take_error_texts().size(), 1u);
}

TEST_F(GodotFiles, DirectoriesAreMadeListedAndRenamed)
{
	using godot::DirAccess;
	const Ref<DirAccess>	res = DirAccess::open("res://");
	ASSERT_TRUE(res.is_valid());
	EXPECT_TRUE(DirAccess::open("res://missing").is_null());
	EXPECT_EQ(res->make_dir("fx"), godot::OK);
	EXPECT_EQ(res->make_dir("res://fx"), godot::ERR_ALREADY_EXISTS);
	EXPECT_TRUE(res->dir_exists("fx"));
	EXPECT_TRUE(res->dir_exists("res://fx"));
	EXPECT_EQ(DirAccess::make_dir_recursive_absolute("res://fx/a/b"), godot::OK);
	EXPECT_EQ(DirAccess::make_dir_recursive_absolute("res://fx/a/b"), godot::OK) << "an existing chain is fine";
	EXPECT_EQ(DirAccess::open("res://fx")->make_dir("z"), godot::OK) << "relative to the opened folder";
	// two.txt is written first, yet the listing below expects first.txt ahead of it: the order is
	// by name, not by time of writing.
	m_Folder.write("res://fx/two.txt", "2");
	m_Folder.write("res://fx/one.txt", "1");
	EXPECT_EQ(res->rename("res://fx/one.txt", "res://fx/first.txt"), godot::OK);
	EXPECT_EQ(res->rename("res://fx/none.txt", "res://fx/x.txt"), godot::FAILED);
	const godot::PackedStringArray	files = DirAccess::get_files_at("res://fx");
	// These are assertions because the elements are indexed next. Only direct children are listed:
	// b, which lies under a, is not among the folders.
	ASSERT_EQ(files.size(), 2);
	EXPECT_EQ(files[0], godot::String("first.txt"));
	EXPECT_EQ(files[1], godot::String("two.txt"));
	const godot::PackedStringArray	folders = DirAccess::get_directories_at("res://fx");
	ASSERT_EQ(folders.size(), 2);
	EXPECT_EQ(folders[0], godot::String("a"));
	EXPECT_EQ(folders[1], godot::String("z"));
	EXPECT_TRUE(godot_test::take_error_texts().empty());
}

TEST_F(GodotFiles, ProjectSettingsKeepValuesInfosInitialValuesAndFlags)
{
	godot::ProjectSettings	*settings = godot::ProjectSettings::get_singleton();
	// The settings are shared by the whole process, so they are emptied first; a leftover value
	// would make the has_setting check fail.
	standin::ProjectSettings::get()->clear();
	const godot::String	name("qwtest/editor/source_pack");
	EXPECT_FALSE(settings->has_setting(name));
	EXPECT_EQ(godot::String(settings->get_setting(name, "fallback")), godot::String("fallback"));
	// An initial value needs a setting to belong to. The same call is repeated below, after
	// set_setting, and is then kept.
	settings->set_initial_value(name, "res://");
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "nonexistent project setting"));

	settings->set_setting(name, "res://pack.qwproj");
	godot::Dictionary	info;
	info["name"] = name;
	info["type"] = static_cast<int64_t>(godot::Variant::STRING);
	info["hint"] = 13;
	info["hint_string"] = "*.qwproj";
	settings->add_property_info(info);
	settings->set_initial_value(name, "res://");
	settings->set_restart_if_changed(name, true);
	settings->set_as_internal(name, false);
	settings->set_as_basic(name, true);
	EXPECT_TRUE(settings->has_setting(name));
	EXPECT_EQ(godot::String(settings->get_setting(name)), godot::String("res://pack.qwproj"));

	// The record is read on the engine's side rather than through the bindings, so a value lost or
	// changed on its way across would show here.
	const auto	record = standin::Recorder::project_setting("qwtest/editor/source_pack");
	ASSERT_TRUE(record);
	EXPECT_EQ(record->value, standin::Variant("res://pack.qwproj"));
	EXPECT_TRUE(record->has_initial_value);
	EXPECT_EQ(record->initial_value, standin::Variant("res://"));
	EXPECT_TRUE(record->restart_if_changed && record->basic && !record->internal);
	ASSERT_TRUE(record->has_property_info);
	EXPECT_EQ(record->property_info.size(), 4);
	EXPECT_EQ(record->property_info.get("hint_string"), standin::Variant("*.qwproj"));

	settings->set_setting(name, godot::Variant());
	EXPECT_FALSE(settings->has_setting(name)) << "a nil value erases the setting";
	settings->add_property_info(godot::Dictionary());
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "needs \"name\" and \"type\""));
}
