// Tables that a restore gets wrong unless it runs under mysqldump's own session
// settings and keeps the dump's bytes, for tests that add them to a scratch blog
// database (ScratchBlogDatabase::executeScript) before backing it up:
//   a_child    created before the table its foreign key names (tables are dumped
//              in name order): fails with FOREIGN_KEY_CHECKS on;
//   counter    an AUTO_INCREMENT column holding 0 next to 1: without
//              NO_AUTO_VALUE_ON_ZERO the 0 becomes a new number and collides;
//   stamp      a TIMESTAMP, dumped in UTC: moves on a session outside UTC;
//   binkey     a binary key whose values are not UTF-8 (0xFF, 0xFE): decoded as
//              UTF-8 with replacement both become U+FFFD and collide.
#pragma once

namespace nivra::vaultkeep::testing {

inline constexpr const char* kRestoreHazardTables[] = {"a_child", "z_parent", "counter", "stamp",
                                                       "binkey"};

inline constexpr const char* kRestoreHazardsSql = R"sql(
CREATE TABLE `z_parent` (`id` INT NOT NULL PRIMARY KEY) ENGINE=InnoDB;
CREATE TABLE `a_child` (
  `id` INT NOT NULL PRIMARY KEY,
  `parentId` INT NOT NULL,
  CONSTRAINT `fk_child_parent` FOREIGN KEY (`parentId`) REFERENCES `z_parent` (`id`)
) ENGINE=InnoDB;
INSERT INTO `z_parent` VALUES (1), (2);
INSERT INTO `a_child` VALUES (10, 1), (20, 2);
CREATE TABLE `counter` (
  `id` INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  `label` VARCHAR(16) NOT NULL
) ENGINE=InnoDB;
INSERT INTO `counter` VALUES (1, 'one'), (2, 'zero');
UPDATE `counter` SET `id` = 0 WHERE `id` = 2;
CREATE TABLE `stamp` (`id` INT NOT NULL PRIMARY KEY, `at` TIMESTAMP NOT NULL) ENGINE=InnoDB;
INSERT INTO `stamp` VALUES (1, FROM_UNIXTIME(1700000000));
CREATE TABLE `binkey` (`k` VARBINARY(4) NOT NULL PRIMARY KEY) ENGINE=InnoDB;
INSERT INTO `binkey` VALUES (X'FF'), (X'FE'), (X'C328');
)sql";

}  // namespace nivra::vaultkeep::testing
